"""Products and element-wise operations, each next to a reference measured in
the same run (median of interleaved rounds, time per call):

- dense G(10,0) gp, op, ip against a blocked C++ loop over the same operands
  without per-term precision test (benchmarks/reference_kernels.cpp, built
  here by CMake into build-bench/, never installed), also in ns per
  multiply-add; the reference's sums are checked to be ours, bit for bit;
- dense G(4,1) gp and a G(3,0) vector gp against the cheapest pybind11 call
  that takes two instances and returns a new one (from the same extension);
- dense G(10,0) add, sub against numpy.add on two float64 arrays of 1024, and
  rev, neg, conj, grade_proj, dual, ldual, complement against numpy.negative
  on one, each plus the creation of an empty DynMV.
"""
import importlib
import math
import random
import statistics
import sys
import timeit

import numpy as np

from benchkit import build_reference, format_time, make

ROUNDS = 11


def load_reference():
    """The reference extension, built for this run."""
    sys.path.insert(0, build_reference("galg_bench_reference"))
    return importlib.import_module("galg_bench_reference")


def compare(ours, reference, seconds=0.05):
    """Median time per call of two callables, timed in alternating rounds."""
    times = {ours: [], reference: []}
    numbers = {}
    for fn in times:
        number, _ = timeit.Timer(fn).autorange()
        numbers[fn] = max(1, int(number * seconds / 0.2))
    for _ in range(ROUNDS):
        for fn in times:
            times[fn].append(timeit.Timer(fn).timeit(numbers[fn]) / numbers[fn])
    return statistics.median(times[ours]), statistics.median(times[reference])


def multiply_adds(product, dim):
    """Pairs of blades that contribute to a product of two dense operands."""
    if product == "gp":
        return 4 ** dim
    if product == "op":
        return 3 ** dim
    # nested pairs of non-scalar blades: b inside a (b != 0), or b strictly containing a
    return sum(math.comb(dim, g) * ((2 ** g - 1) + (2 ** (dim - g) - 1)) for g in range(1, dim + 1))


def row(label, ours, reference, ref_label, extra=""):
    print(f"{label:<26}{format_time(ours):>13}{format_time(reference):>13}  {ours / reference:6.2f}x  "
          f"{ref_label}{extra}")


def main():
    ref = load_reference()
    rng = random.Random(1)
    print(f"{'operation':<26}{'ours':>13}{'reference':>13}   ratio  reference")

    g10 = importlib.import_module("galg_g10_0_real")
    a_values = np.array([rng.uniform(-1, 1) for _ in range(1024)])
    b_values = np.array([rng.uniform(-1, 1) for _ in range(1024)])
    a = make(g10, dict(enumerate(a_values.tolist())))
    b = make(g10, dict(enumerate(b_values.tolist())))
    for product in ("gp", "op", "ip"):
        fn = getattr(g10, product)
        expected = ref.blocked_product(product, 10, a_values, b_values)
        observed = fn(a, b).to_dict()
        same = all(observed.get(i, 0.0) == expected[i] for i in range(1024))
        ours, reference = compare(lambda: fn(a, b), lambda: ref.blocked_product(product, 10, a_values, b_values))
        n = multiply_adds(product, 10)
        row(f"G(10,0) {product} dense", ours, reference, "blocked C++ loop",
            f"; ns per multiply-add {ours / n * 1e9:.3f} vs {reference / n * 1e9:.3f}"
            f"{'' if same else '; SUMS DIFFER'}")

    tiny = ref.Tiny(), ref.Tiny()
    g41 = importlib.import_module("galg_g41_real")
    x, y = (make(g41, {i: rng.uniform(-1, 1) for i in range(32)}) for _ in range(2))
    ours, reference = compare(lambda: g41.gp(x, y), lambda: ref.combine(*tiny))
    row("G(4,1) gp dense", ours, reference, "minimal two-instance call")

    g3 = importlib.import_module("galg_g30_real")
    u, v = (make(g3, {1: rng.uniform(-1, 1), 2: rng.uniform(-1, 1), 4: rng.uniform(-1, 1)}) for _ in range(2))
    ours, reference = compare(lambda: g3.gp(u, v), lambda: ref.combine(*tiny))
    row("G(3,0) vector gp", ours, reference, "minimal two-instance call")

    new = g10.DynMV

    def numpy_add():
        np.add(a_values, b_values)
        return new()

    def numpy_negative():
        np.negative(a_values)
        return new()

    # grade 5, the largest grade part of G(10,0) (252 of the 1024 blades)
    for name, args, reference_fn, ref_label in (("add", (a, b), numpy_add, "numpy.add + new DynMV"),
                                                ("sub", (a, b), numpy_add, "numpy.add + new DynMV"),
                                                ("rev", (a,), numpy_negative, "numpy.negative + new DynMV"),
                                                ("neg", (a,), numpy_negative, "numpy.negative + new DynMV"),
                                                ("conj", (a,), numpy_negative, "numpy.negative + new DynMV"),
                                                ("grade_proj", (a, 5), numpy_negative,
                                                 "numpy.negative + new DynMV"),
                                                ("dual", (a,), numpy_negative, "numpy.negative + new DynMV"),
                                                ("ldual", (a,), numpy_negative, "numpy.negative + new DynMV"),
                                                ("complement", (a,), numpy_negative,
                                                 "numpy.negative + new DynMV")):
        fn = getattr(g10, name)
        ours, reference = compare(lambda: fn(*args), reference_fn)
        row(f"G(10,0) {name} dense", ours, reference, ref_label)


if __name__ == "__main__":
    main()
