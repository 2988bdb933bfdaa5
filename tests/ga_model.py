"""Reference model of the multivector algebra, in plain Python.

A multivector is a dict {blade id: coefficient}. Every function returns a new
dict whose items are in ascending id, as the modules' ``to_dict`` returns them.
The model follows the library's rules step by step, including the order in
which floating-point terms are summed, so that its results can be compared
with the modules' bit for bit. In the integer configuration every product,
sum and negation wraps to 64-bit two's complement.

The second half holds small helpers that move multivectors between the model
and a module and compare them exactly.
"""
import math
import struct

INT64_MIN = -(1 << 63)
INT64_MAX = (1 << 63) - 1
DEFAULT_PRECISION = 1e-12


def wrap64(x):
    return ((x + (1 << 63)) & ((1 << 64) - 1)) - (1 << 63)


def grade(blade):
    return bin(blade).count("1")


def bits(blade):
    """Indices of the set bits, ascending (bit i stands for e(i+1))."""
    return [i for i in range(blade.bit_length()) if blade >> i & 1]


class Model:
    def __init__(self, dim, sig, integer=False):
        self.dim = dim
        self.sig = sig
        self.integer = integer
        self.size = 1 << dim
        self.pseudoscalar = self.size - 1
        self.precision = 0 if integer else DEFAULT_PRECISION

    @classmethod
    def of(cls, config):
        return cls(config.dim, config.sig, config.integer)

    # -- coefficient arithmetic ------------------------------------------
    def mul(self, x, y):
        return wrap64(x * y) if self.integer else x * y

    def plus(self, x, y):
        return wrap64(x + y) if self.integer else x + y

    def minus(self, x):
        return wrap64(-x) if self.integer else -x

    def negligible(self, v):
        p = self.precision
        return -p <= v <= p  # False for NaN

    def zero(self):
        return 0 if self.integer else 0.0

    # -- blade rules ------------------------------------------------------
    def reorder_sign(self, a, b):
        """Odd number of pairs (i in a, j in b) with i > j."""
        n = 0
        for i in bits(a):
            for j in bits(b):
                if i > j and i < self.dim and j < self.dim:
                    n += 1
        return n % 2 == 1

    def metric_sign(self, a, b):
        return grade(a & b & self.sig) % 2 == 1

    @staticmethod
    def reverse_sign(blade):
        return (grade(blade) >> 1) & 1 == 1

    def conjugate_sign(self, blade):
        return self.reverse_sign(blade) != (grade(blade & self.sig) % 2 == 1)

    def blade_gp(self, a, b):
        return True, a ^ b, self.reorder_sign(a, b) != self.metric_sign(a, b)

    def blade_op(self, a, b):
        if a & b:
            return False, None, None
        return True, a ^ b, self.reorder_sign(a, b)

    def blade_ip(self, a, b):
        if a == 0 or b == 0 or (a & b != a and a & b != b):
            return False, None, None
        return True, a ^ b, self.reorder_sign(a, b) != self.metric_sign(a, b)

    def rule(self, product):
        return {"gp": self.blade_gp, "op": self.blade_op, "ip": self.blade_ip}[product]

    def inv_sign(self, involution):
        return {"rev": self.reverse_sign, "conj": self.conjugate_sign}[involution]

    # -- multivector primitives ------------------------------------------
    def accumulate(self, out, blade, x):
        if self.negligible(x):
            return
        out[blade] = self.plus(out[blade], x) if blade in out else x

    def prune(self, a):
        return {k: v for k, v in sorted(a.items()) if not self.negligible(v)}

    @staticmethod
    def ordered(a):
        return sorted(a.items())

    # -- products ----------------------------------------------------------
    def product(self, product, a, b, involution=None, flag_a=False, flag_b=False,
                outer=None):
        """Product of a and b, optionally with an involution on the flagged
        operands, summed in the library's loop order.

        ``outer`` ('a' or 'b') overrides the loop order of the plain product;
        the tests use it only to show that the order changes the rounding.
        """
        rule = self.rule(product)
        out = {}
        if not a or not b:
            return out
        A, B = self.ordered(a), self.ordered(b)
        sign = self.inv_sign(involution) if involution else None

        def term(left, right, x, y):
            ok, blade, neg = rule(left, right)
            if ok:
                t = self.mul(x, y)
                self.accumulate(out, blade, self.minus(t) if neg else t)

        if flag_a and flag_b:
            for ib, beta in B:
                for ia, alpha in A:
                    term(ib, ia, alpha, beta)
            for k in out:
                if sign(k):
                    out[k] = self.minus(out[k])
        elif flag_b:
            for ib, beta in B:
                beta1 = self.minus(beta) if sign(ib) else beta
                for ia, alpha in A:
                    term(ia, ib, beta1, alpha)
        elif flag_a or outer != "b":
            for ia, alpha in A:
                alpha1 = self.minus(alpha) if flag_a and sign(ia) else alpha
                for ib, beta in B:
                    term(ia, ib, beta, alpha1)
        else:
            for ib, beta in B:
                for ia, alpha in A:
                    term(ia, ib, beta, alpha)
        return self.prune(out)

    def gp(self, a, b):
        return self.product("gp", a, b)

    def op(self, a, b):
        return self.product("op", a, b)

    def ip(self, a, b):
        return self.product("ip", a, b)

    def vp(self, versor, b):
        """versor * b * rev(versor): the intermediate keeps its cancelled
        entries (it is not pruned); the second loop runs the versor outside."""
        t = {}
        if versor and b:
            for iv, nu in self.ordered(versor):
                for ib, beta in self.ordered(b):
                    _, blade, neg = self.blade_gp(iv, ib)
                    x = self.mul(beta, nu)
                    self.accumulate(t, blade, self.minus(x) if neg else x)
        out = {}
        if t and versor:
            for ir, rho in self.ordered(versor):
                rho1 = self.minus(rho) if self.reverse_sign(ir) else rho
                for il, lam in self.ordered(t):
                    _, blade, neg = self.blade_gp(il, ir)
                    x = self.mul(rho1, lam)
                    self.accumulate(out, blade, self.minus(x) if neg else x)
        return self.prune(out)

    # -- involutions, duals, element-wise ------------------------------------
    def _signed(self, a, sign):
        return self.prune({k: self.minus(v) if sign(k) else v for k, v in self.ordered(a)})

    def rev(self, a):
        return self._signed(a, self.reverse_sign)

    def conj(self, a):
        return self._signed(a, self.conjugate_sign)

    def grade_proj(self, a, k):
        return self.prune({c: v for c, v in self.ordered(a) if grade(c) == k})

    def dual_negates(self, c):
        n = self.dim * (self.dim - 1) // 2 + grade(self.sig)
        n += sum(bits(c))
        n += grade(c & self.sig)
        return n % 2 == 1

    def ldual_negates(self, c):
        n = sum(self.dim - 1 - i for i in bits(c))
        n += grade(c & self.sig)
        return n % 2 == 1

    def _moved(self, a, negates):
        out = {}
        for c, v in self.ordered(a):
            out[c ^ self.pseudoscalar] = self.minus(v) if negates(c) else v
        return self.prune(out)

    def complement(self, a):
        return self._moved(a, lambda c: False)

    def dual(self, a):
        return self._moved(a, self.dual_negates)

    def ldual(self, a):
        return self._moved(a, self.ldual_negates)

    def scale(self, a, s):
        return self.prune({c: self.mul(v, s) for c, v in self.ordered(a)})

    def neg(self, a):
        return {c: self.minus(v) for c, v in self.ordered(a)}

    def add(self, a, b):
        out = dict(self.ordered(a))
        for c, w in self.ordered(b):
            self.accumulate(out, c, w)
        return self.prune(out)

    def sub(self, a, b):
        out = dict(self.ordered(a))
        for c, w in self.ordered(b):
            if not self.negligible(w):
                self.accumulate(out, c, self.minus(w))
        return self.prune(out)

    def project_onto(self, a, b):
        return self.prune({c: v for c, v in self.ordered(a) if c in b})

    def project_onto_mask(self, a, ids):
        keep = {i for i in ids if i < self.size}
        return self.prune({c: v for c, v in self.ordered(a) if c in keep})

    def grades(self, a):
        return sorted({grade(c) for c, v in a.items() if not self.negligible(v)})

    # -- queries ----------------------------------------------------------------
    def scalar(self, a):
        return a.get(0, self.zero())

    def magnitude_sq(self, a):
        s = self.zero()
        for _, c in self.ordered(a):
            s = wrap64(s + wrap64(c * c)) if self.integer else math.fma(c, c, s)
        return s

    def magnitude(self, a):
        s = self.magnitude_sq(a)
        if self.integer:
            return float(math.trunc(math.sqrt(float(s))))
        return math.sqrt(s)

    def is_zero(self, a):
        return all(self.negligible(v) for v in a.values())

    def is_scalar(self, a):
        return all(self.negligible(v) for c, v in a.items() if c != 0)

    def is_grade(self, a, k):
        return all(grade(c) == k for c, v in a.items() if not self.negligible(v))

    def sp(self, a, b):
        s = self.zero()
        for k, ak in self.ordered(a):
            if k not in b:
                continue
            neg = self.conjugate_sign(k & (self.size - 1))
            if self.integer:
                t = wrap64(ak * b[k])
                s = wrap64(s + (-t if neg else t))
            else:
                s = math.fma(-ak if neg else ak, b[k], s)
        return s


# -- helpers between the model and a module ---------------------------------------

def make(module, coeffs):
    """A new DynMV of ``module`` holding exactly ``coeffs``."""
    x = module.DynMV()
    for blade, value in coeffs.items():
        x.set(blade, value)
    return x


def canonical(value):
    """A key that tells apart 0.0 and -0.0, int and float, and equates NaNs."""
    if isinstance(value, float):
        return ("f", struct.pack("<d", value) if value == value else "nan")
    return (type(value).__name__, value)


def exact(coeffs):
    """The items of a multivector as a list of exactly comparable pairs."""
    return [(k, canonical(v)) for k, v in coeffs.items()]


def assert_same(observed, expected):
    """``observed`` (a DynMV or a dict) holds exactly ``expected``, in
    ascending id, with bit-identical coefficients of the same type."""
    if not isinstance(observed, dict):
        observed = observed.to_dict()
    assert exact(observed) == exact(dict(sorted(expected.items()))), (observed, expected)


def random_mv(config, rng, count, values="small"):
    """A random multivector of ``count`` distinct valid blades.

    values: "small"  integers in [-4, 4] without 0 (exact products and sums);
            "spread" floats of both signs over a wide range of exponents, so
                     that the order of summation changes the rounding (the
                     integer module gets integers up to 2**20 instead).
    """
    blades = rng.sample(range(config.size), min(count, config.size))
    out = {}
    for blade in blades:
        if values == "small" or config.integer:
            limit = 4 if values == "small" else 1 << 20
            v = rng.choice([-1, 1]) * rng.randint(1, limit)
            out[blade] = v if config.integer else float(v)
        else:
            out[blade] = rng.choice([-1.0, 1.0]) * rng.uniform(1.0, 2.0) * 2.0 ** rng.randint(-12, 12)
    return out


def vector(config, coeffs):
    """The vector sum of coeffs[i] e(i+1)."""
    return {1 << i: (int(c) if config.integer else float(c)) for i, c in enumerate(coeffs) if c}
