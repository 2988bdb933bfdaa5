"""Reference model of the linear solvers, the general inverse and the modular
arithmetic, in plain Python, step by step as the library computes them.

Floating point uses math.fma for every fused update and a reciprocal then a
multiply where the library does, so results compare bit for bit. Modular
arithmetic uses exact Python integers reduced into the half range (-m/2, m/2];
with m = 0 every value wraps to 64 bits like the integer module's.
"""
import math

from ga_model import wrap64


def half_range(c, m):
    """The member of (-m/2, m/2] congruent to c modulo m; c itself for m = 0."""
    if m == 0:
        return c
    r = c % m
    return r - m if r > m // 2 else r


class FloatArithmetic:
    zero = 0.0
    one = 1.0
    diagonal_failure = 3

    @staticmethod
    def invert(d):
        return None if d == 0.0 else 1.0 / d

    @staticmethod
    def factor(entry, reciprocal):
        return reciprocal * entry

    @staticmethod
    def scale(x, reciprocal):
        return x * reciprocal

    @staticmethod
    def mul_sub(z, x, f):
        return math.fma(-x, f, z)


class ModularArithmetic:
    zero = 0
    one = 1
    diagonal_failure = 4

    def __init__(self, m):
        self.m = m

    def reduce(self, x):
        return wrap64(x) if self.m == 0 else half_range(x, self.m)

    def invert(self, d):
        p = self.reduce(d)
        if p in (1, -1):
            return p
        if self.m < 2:
            return None
        try:
            return half_range(pow(p, -1, self.m), self.m)
        except ValueError:
            return None

    def factor(self, entry, inverse):
        return self.reduce(entry * inverse)

    def scale(self, x, inverse):
        return self.reduce(inverse * x)

    def mul_sub(self, z, x, f):
        return self.reduce(z - x * f)


def solve(M, B, arith):
    """Gaussian elimination, back-substitution and row sorting of M X = B
    (lists of rows; changed in place). Returns (elimination status,
    back-substitution status, X); X is None unless both are 0."""
    rows = len(M)
    cols = len(M[0]) if rows else 0
    if rows == 0 or cols == 0:   # a matrix without elements has no rows and no columns
        rows = cols = 0
    k = len(B[0]) if B else 0
    if (len(B) if k else 0) != rows:
        raise RuntimeError("GaussElimination, line 93: Row dimensions of the two matrices given differ.")
    perm = list(range(rows))
    for c in range(min(rows, cols)):
        largest, q = 0, c
        for l in range(c, rows):
            magnitude = abs(M[perm[l]][c])
            if magnitude > largest:
                largest, q = magnitude, l
        if largest == 0:
            return 1, None, None
        perm[c], perm[q] = perm[q], perm[c]
        pivot_row, pivot_right = M[perm[c]], B[perm[c]]
        for l in range(c + 1, rows):
            inverse = arith.invert(pivot_row[c])
            if inverse is None:
                return 4, None, None
            row, right = M[perm[l]], B[perm[l]]
            f = arith.factor(row[c], inverse)
            for j in range(c + 1, cols):
                row[j] = arith.mul_sub(row[j], pivot_row[j], f)
            for j in range(k):
                right[j] = arith.mul_sub(right[j], pivot_right[j], f)
            row[c] = arith.zero
    for l in range(cols, rows):
        if any(v != 0 for v in B[perm[l]]):
            return 2, None, None
    if cols > rows:
        raise RuntimeError("TriangularBackSub, line 258: Column dimension higher than row dimension.")
    for g in reversed(range(cols)):
        inverse = arith.invert(M[perm[g]][g])
        if inverse is None:
            return 0, arith.diagonal_failure, None
        solved = B[perm[g]]
        for j in range(k):
            solved[j] = arith.scale(solved[j], inverse)
        for i in reversed(range(g)):
            u, right = M[perm[i]][g], B[perm[i]]
            for j in range(k):
                right[j] = arith.mul_sub(right[j], solved[j], u)
    return 0, 0, [list(B[p]) for p in perm]


def closure(ids, seed):
    """The blade set reached from seed by XOR with every id, repeatedly."""
    reached, start = set(), set(seed)
    while True:
        before = set(reached)
        for a in ids:
            reached |= {a ^ x for x in start}
        if reached == before:
            return reached
        start = set(reached)


def product_matrix_gp(model, a, col_ids, row_ids, a_ids=None):
    """M with M vec(X) = vec(a X) on the given blades; with a_ids, the blades
    of a_ids take part (coefficient 0 where a has none), else a's entries."""
    cols, rows = sorted(set(col_ids)), sorted(set(row_ids))
    position = {r: k for k, r in enumerate(rows)}
    M = [[model.zero()] * len(cols) for _ in rows]
    blades = sorted(set(a_ids)) if a_ids is not None else sorted(a)
    for blade in blades:
        alpha = a.get(blade, model.zero())
        for c, x in enumerate(cols):
            _, r, negate = model.blade_gp(blade, x)
            if r in position:
                M[position[r]][c] = model.minus(alpha) if negate else alpha
    return M


def inverse(model, a, m=None):
    """The general inverse as the library computes it (modulo m in the integer
    configuration), or None where the library reports "not invertible"."""
    if all(model.negligible(v) for v in a.values()):
        return None
    A = dict(a) if m is None else {k: half_range(v, m) for k, v in a.items()}
    seed = [k for k, v in A.items() if not model.negligible(v)]
    if not seed:
        return None
    ids = sorted(closure(A, seed))
    M = product_matrix_gp(model, A, ids, ids, a_ids=ids)
    arith = FloatArithmetic() if m is None else ModularArithmetic(m)
    B = [[arith.one if blade == 0 else arith.zero] for blade in ids]
    status, back, X = solve(M, B, arith)
    if X is None:
        return None
    return model.prune({blade: X[j][0] for j, blade in enumerate(ids)})


def gp_mod(model, a, b, m):
    """The closed form of the modular geometric product: per blade, the sum of
    the signed products, reduced (wrapped to 64 bits for m = 0); no zeros."""
    sums = {}
    for ia, x in a.items():
        for ib, y in b.items():
            _, k, negate = model.blade_gp(ia, ib)
            sums[k] = sums.get(k, 0) + (-x * y if negate else x * y)
    out = {}
    for k, v in sorted(sums.items()):
        r = wrap64(v) if m == 0 else half_range(v, m)
        if r != 0:
            out[k] = r
    return out
