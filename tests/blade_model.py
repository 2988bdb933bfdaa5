"""Reference model of the blade algorithms, in plain Python, on top of the
multivector model of ga_model.

Every step follows the library's rules literally: the full kernels (not
shortcuts), the same loop orders, fused multiply-adds, the per-object zero
tests and, in the integer configuration, wrapping 64-bit arithmetic and
division truncating toward zero. Results are dicts in ascending id; a failure
raises ModelError carrying the message the library gives.
"""
import math

from ga_model import INT64_MAX, INT64_MIN, Model, assert_same, grade, wrap64


# Passes allowed whatever max_iterations says.
MAX_VERSOR_PASSES = 1 << 16


class ModelError(Exception):
    pass


def fail(*lines):
    """A message of (context, line, text) lines, innermost first."""
    raise ModelError("\n".join(f"{name}, line {line}: {text}" for name, line, text in lines))


def guarded(call, name, line, text):
    try:
        return call()
    except ModelError as e:
        raise ModelError(f"{e}\n{name}, line {line}: {text}") from None


class BladeModel(Model):
    # -- arithmetic ------------------------------------------------------------
    def fma(self, x, y, s):
        return wrap64(s + wrap64(x * y)) if self.integer else math.fma(x, y, s)

    def div(self, a, s):
        if not self.integer:
            return a / s
        if s == 0:
            raise ModelError("Integer division by zero")
        q = abs(a) // abs(s)
        return wrap64(q if (a < 0) == (s < 0) else -q)

    def divided(self, a, s):
        return {k: self.div(v, s) for k, v in self.ordered(a)}

    def sumsq(self, a):
        s = self.zero()
        for _, v in self.ordered(a):
            s = self.fma(v, v, s)
        return s

    def norm(self, a):
        s = self.sumsq(a)
        if self.integer:
            return 0 if s <= 0 else math.trunc(math.sqrt(float(s)))
        return math.sqrt(s)

    def conj_sum(self, x, y):
        s = self.zero()
        for k, v in self.ordered(x):
            if k in y:
                s = self.fma(self.minus(v) if self.conjugate_sign(k) else v, y[k], s)
        return s

    # -- kernels (unpruned, terms tested against the default precision) ----------
    def kernel(self, product, left, right, flip_right=None):
        """left o right; with flip_right the right operand goes through that
        involution and runs in the outer loop."""
        rule = self.rule(product)
        out = {}
        if not left or not right:
            return out
        if flip_right is None:
            for a, alpha in self.ordered(left):
                for b, beta in self.ordered(right):
                    ok, blade, neg = rule(a, b)
                    if ok:
                        t = self.mul(beta, alpha)
                        self.accumulate(out, blade, self.minus(t) if neg else t)
        else:
            for b, beta in self.ordered(right):
                beta1 = self.minus(beta) if flip_right(b) else beta
                for a, alpha in self.ordered(left):
                    ok, blade, neg = rule(a, b)
                    if ok:
                        t = self.mul(beta1, alpha)
                        self.accumulate(out, blade, self.minus(t) if neg else t)
        return dict(sorted(out.items()))

    def involuted(self, a, sign):
        return {k: self.minus(v) if sign(k) else v for k, v in self.ordered(a)}

    # -- blade inverse ---------------------------------------------------------
    def _inverse(self, a, sign, name, line, text, guard_line, guard_text):
        def body():
            t = self.kernel("ip", a, a, flip_right=sign)
            if not a or t.get(0, 0) == 0:
                fail((name, line, text))
            return self.divided(self.involuted(a, sign), t[0])
        return guarded(body, name, guard_line, guard_text)

    def inverse_blade(self, a):
        return self._inverse(a, self.reverse_sign, "InverseBlade", 70,
                             "Blade is not invertible: IP(A, reverse(A)) is zero", 79,
                             "Error computing blade inverse")

    def pseudo_inverse_blade(self, a):
        return self._inverse(a, self.conjugate_sign, "PseudoInverseBlade", 130,
                             "Blade is not pseudo-invertible: IP(A, conjugate(A)) is zero", 139,
                             "Error computing blade pseudo-inverse")

    # -- blade factorisation ---------------------------------------------------------
    def factorize_blade(self, b):
        return guarded(lambda: self._factorize(b), "FactorizeBlade", 481, "Error factorizing blade")

    def _factorize(self, b):
        n, p = self.dim, self.precision
        h = None
        for k, v in self.ordered(b):
            if self.negligible(v):
                continue
            if h is None:
                h = grade(k)
            elif grade(k) != h:
                fail(("operator()", 200, "All non-zero components of the blade must be of the same grade"))
        if not h:
            fail(("FactorizeBlade", 208, "Blade must have grade >= 1"))
        one = 1 if self.integer else 1.0
        r = dict(self.ordered(b))
        factors = []
        while h > 1:
            f = None
            for k in range(1, self.size):
                if grade(k) != h - 1:
                    continue
                t = self.kernel("ip", {k: one}, r)
                if not self.negligible(self.sumsq(t)):
                    f = t
                    break
            if f is None:
                f = self._null_space_factor(r, h)
            q = self.conj_sum(f, f)
            if not self.negligible(q):
                partner = f
            else:
                partner = None
                for j in range(n):
                    e = 1 << j
                    fj = f.get(e, self.zero())
                    if not self.negligible(self.minus(fj) if self.conjugate_sign(e) else fj):
                        partner = {e: one}
                        break
                if partner is None:
                    fail(("FactorizeBlade", 446, "Cannot factorize blade: factor has no non-null partner vector"))
            d = self.conj_sum(f, partner)
            r = self.divided(self.kernel("ip", partner, r), d)
            factors.append(self.divided(f, self.norm(f)))
            h -= 1
        norm = self.norm(r)
        if norm == 0:
            fail(("FactorizeBlade", 471, "Remaining factor has zero magnitude after peeling off factors"))
        factors.append(self.divided(r, norm))
        return factors

    def _null_space_factor(self, r, h):
        n = self.dim
        one = 1 if self.integer else 1.0
        rows = [k for k in range(1, self.size) if grade(k) == h + 1]
        m = []
        for row in rows:
            m.append([self.kernel("op", {1 << j: one}, r).get(row, self.zero()) for j in range(n)])
        mag = (lambda x: abs(x)) if not self.integer else (lambda x: abs(x))
        pivot_row = {}
        l = 0
        for c in range(n):
            if l >= len(rows):
                break
            best = l
            for i in range(l + 1, len(rows)):
                if mag(m[i][c]) > mag(m[best][c]):
                    best = i
            if self.negligible(m[best][c]):
                continue
            m[l], m[best] = m[best], m[l]
            piv = m[l][c]
            m[l][c] = self.div(piv, piv)
            for k in range(c + 1, n):
                m[l][k] = self.div(m[l][k], piv)
            for i in range(len(rows)):
                x = m[i][c]
                if i == l or self.negligible(x):
                    continue
                for k in range(c, n):
                    m[i][k] = self.fma(self.minus(x), m[l][k], m[i][k])
            pivot_row[c] = l
            l += 1
        free = [c for c in range(n) if c not in pivot_row]
        if not free:
            fail(("FactorizeBlade", 413, "Cannot factorize blade: no factor vector found"))
        g = free[0]
        f = {}
        for j in range(n):
            v = one if j == g else self.minus(m[pivot_row[j]][g]) if j in pivot_row else self.zero()
            if not self.negligible(v):
                f[1 << j] = v
        if self.negligible(self.sumsq(f)):
            fail(("FactorizeBlade", 413, "Cannot factorize blade: no factor vector found"))
        return f

    # -- join and meet ----------------------------------------------------------------
    def _first(self, a):
        for k, v in self.ordered(a):
            if not self.negligible(v):
                return k
        return None

    def join_raw(self, a, b):
        first_a = self._first(a)
        ga = grade(first_a) if first_a is not None else 0
        return guarded(lambda: self._join(a, b, ga), "Join", 624, "Error computing blade join")

    def _join(self, a, b, ga):
        first_b = self._first(b)
        if first_b is None or ga == 0 or first_b == 0:
            x = a if ga != 0 else b
            norm = self.norm(x)
            if norm == 0:
                fail(("Join", 554, "Join result has zero magnitude"))
            return self.divided(x, norm)
        if ga < grade(first_b):
            j, factors = dict(b), self.factorize_blade(a)
        else:
            j, factors = dict(a), self.factorize_blade(b)
        t = self.precision
        while True:
            best, chosen = self.zero(), 0
            for i, f in enumerate(factors):
                u = self.sumsq(self.kernel("op", j, f))
                if u > best:
                    best, chosen = u, i
            if best <= t:
                norm = self.norm(j)
                if norm == 0:
                    fail(("Join", 605, "Join result has zero magnitude"))
                return self.divided(j, norm)
            f = factors.pop(chosen)
            j = self.kernel("op", j, self.divided(f, self.norm(f)))

    def join(self, a, b):
        return self.prune(self.join_raw(a, b))

    def dual_map(self, a):
        return dict(sorted((k ^ self.pseudoscalar, self.minus(v) if self.dual_negates(k) else v)
                           for k, v in a.items()))

    def meet(self, a, b):
        def body():
            m = self.dual_map(self.join_raw(self.dual_map(a), self.dual_map(b)))
            norm = self.norm(m)
            if norm == 0:
                fail(("Meet", 675, "Meet result has zero magnitude"))
            return self.divided(m, norm)
        return self.prune(guarded(body, "Meet", 682, "Error computing blade meet"))

    # -- versor factorisation ----------------------------------------------------------
    def threshold(self, eps):
        if not self.integer:
            return eps
        if eps != eps:
            return 0
        if eps >= 2.0 ** 63:
            return INT64_MAX
        if eps <= -2.0 ** 63:
            return INT64_MIN
        return math.trunc(eps)

    def factorize_versor(self, a, eps=1e-6, max_iterations=64):
        return guarded(lambda: self._versor(a, eps, max_iterations), "FactorizeVersor", 829,
                       "Error factorizing versor")

    def _versor(self, a, eps, max_iterations):
        limit_text = "FactorizeVersor: exceeded maximum iteration count (degenerate versor)"
        limit = max_iterations % (1 << 32)
        if limit == 0:
            fail(("FactorizeVersor", 729, limit_text))
        limit = min(limit, MAX_VERSOR_PASSES)
        eps = self.threshold(eps)
        r = dict(self.ordered(a))
        factors = []
        i = 1
        while r:
            grades = [grade(k) for k, v in r.items() if k != 0 and not self.negligible(v)]
            if not grades:
                break
            top = max(grades)
            part = {k: v for k, v in self.ordered(r) if grade(k) == top}
            if self.norm(part) <= eps:
                for k, v in self.ordered(part):
                    if not self.negligible(v):
                        r[k] = wrap64(r[k] - v) if self.integer else r[k] - v
            else:
                fs = self.factorize_blade(part)
                v = next((f for f in fs if not self.negligible(self.conj_sum(f, f))), fs[0])
                norm = self.norm(v)
                if norm <= eps:
                    fail(("FactorizeVersor", 798,
                          "FactorizeVersor: factor magnitude below threshold (degenerate versor)"))
                unit = self.divided(v, norm)
                factors.append(unit)
                r = self.kernel("gp", r, unit)
            i += 1
            if i > limit:
                fail(("FactorizeVersor", 729, limit_text))
        s = r.get(0)
        scale = {0: s} if 0 in r else {}
        if s is None or self.negligible(s):
            scale = {0: 1 if self.integer else 1.0}
        return scale, factors

    # -- projection and rejection ------------------------------------------------------
    def project_raw(self, a, n):
        if not n:
            return {}
        return guarded(lambda: self._project(a, n), "Project", 1035, "Error computing blade projection")

    def _project(self, a, n):
        g = None
        for k, v in self.ordered(n):
            if self.negligible(v):
                continue
            if g is None:
                g = grade(k)
            elif grade(k) != g:
                fail(("operator()", 999, "N_l must have components of only one grade"))
        if g is None:
            return {}
        for k, v in self.ordered(a):
            if not self.negligible(v) and (k == 0 or grade(k) > g):
                fail(("operator()", 1025, "A_k contains a component whose grade is not in [1, grade(N_l)]"))

        def unsafe():
            c = self.kernel("ip", n, n, flip_right=self.reverse_sign).get(0, self.zero())
            inverse = self.pseudo_inverse_blade(n) if self.negligible(c) else self.inverse_blade(n)
            x = self.kernel("ip", a, n)
            return self.kernel("gp", x, inverse) if x and inverse else {}
        return guarded(unsafe, "ProjectUnsafe", 910, "Error computing blade projection")

    def reject_raw(self, a, n):
        def body():
            out = dict(self.ordered(a))
            for k, v in self.ordered(self.project_raw(a, n)):
                if not self.negligible(v):
                    out[k] = self.plus(out[k], self.minus(v)) if k in out else self.minus(v)
            return dict(sorted(out.items()))
        return guarded(body, "Reject", 1171, "Error computing blade rejection")

    def project_vec(self, vec, n):
        return guarded(lambda: [self.project_raw(a, n) for a in vec], "Project", 1069,
                       "Error computing blade projection")

    def reject_vec(self, vec, n):
        return guarded(lambda: [self.reject_raw(a, n) for a in vec], "Reject", 1203,
                       "Error computing blade rejection")

    # -- the module functions ----------------------------------------------------------
    def call(self, name, *args, **kwargs):
        """The result the module function ``name`` gives for dict operands."""
        if name == "blade_inverse":
            return self.prune(self.inverse_blade(*args))
        if name == "blade_pseudo_inverse":
            return self.prune(self.pseudo_inverse_blade(*args))
        if name == "blade_factorize":
            return self.factorize_blade(*args)
        if name == "join":
            return self.join(*args)
        if name == "meet":
            return self.meet(*args)
        if name == "blade_factorize_versor":
            return self.factorize_versor(*args, **kwargs)
        if name == "blade_project":
            return self.prune(self.project_raw(*args))
        if name == "blade_reject":
            return self.prune(self.reject_raw(*args))
        if name == "blade_project_vec":
            return self.project_vec(*args)
        if name == "blade_reject_vec":
            return self.reject_vec(*args)
        raise KeyError(name)


# -- expected messages and results of the module functions ---------------------------------

def lines(*parts):
    return "\n".join(f"{name}, line {line}: {text}" for name, line, text in parts)


INV_70 = ("InverseBlade", 70, "Blade is not invertible: IP(A, reverse(A)) is zero")
INV_79 = ("InverseBlade", 79, "Error computing blade inverse")
PINV_130 = ("PseudoInverseBlade", 130, "Blade is not pseudo-invertible: IP(A, conjugate(A)) is zero")
PINV_139 = ("PseudoInverseBlade", 139, "Error computing blade pseudo-inverse")
FB_200 = ("operator()", 200, "All non-zero components of the blade must be of the same grade")
FB_208 = ("FactorizeBlade", 208, "Blade must have grade >= 1")
FB_413 = ("FactorizeBlade", 413, "Cannot factorize blade: no factor vector found")
FB_446 = ("FactorizeBlade", 446, "Cannot factorize blade: factor has no non-null partner vector")
FB_481 = ("FactorizeBlade", 481, "Error factorizing blade")
JOIN_554 = ("Join", 554, "Join result has zero magnitude")
JOIN_624 = ("Join", 624, "Error computing blade join")
MEET_682 = ("Meet", 682, "Error computing blade meet")
FV_729 = ("FactorizeVersor", 729, "FactorizeVersor: exceeded maximum iteration count (degenerate versor)")
FV_798 = ("FactorizeVersor", 798, "FactorizeVersor: factor magnitude below threshold (degenerate versor)")
FV_829 = ("FactorizeVersor", 829, "Error factorizing versor")
PR_999 = ("operator()", 999, "N_l must have components of only one grade")
PR_1025 = ("operator()", 1025, "A_k contains a component whose grade is not in [1, grade(N_l)]")
PU_910 = ("ProjectUnsafe", 910, "Error computing blade projection")
PR_1035 = ("Project", 1035, "Error computing blade projection")
PR_1069 = ("Project", 1069, "Error computing blade projection")
RJ_1171 = ("Reject", 1171, "Error computing blade rejection")
RJ_1203 = ("Reject", 1203, "Error computing blade rejection")


def convert(config, value):
    """Plain numbers in a table become the module's coefficients."""
    return int(value) if config.integer else float(value)


def observed(result):
    """A module result as plain data: dicts, lists of dicts, tuples."""
    if isinstance(result, tuple):
        return tuple(observed(x) for x in result)
    if isinstance(result, list):
        return [observed(x) for x in result]
    return result.to_dict()


def assert_result(config, got, expected):
    """Bit-exact comparison; plain numbers of the table are converted."""
    if isinstance(expected, tuple):
        assert type(got) is tuple and len(got) == len(expected)
        for g, e in zip(got, expected):
            assert_result(config, g, e)
    elif isinstance(expected, list):
        assert type(got) is list and len(got) == len(expected), (observed(got), expected)
        for g, e in zip(got, expected):
            assert_result(config, g, e)
    else:
        assert_same(got, {k: convert(config, v) for k, v in expected.items()})
