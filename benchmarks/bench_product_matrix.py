"""Speed of building product matrices, stacked matrices, product tensors and
closed blade-set predictions, per written cell and against NumPy writing an
array of the same shape: numpy.zeros plus one pass over it (adding 1.0 in
place), measured in the same run."""
import importlib
import random

import numpy

from benchkit import make, per_call






def reference(shape):
    """numpy.zeros of the shape plus one pass over it."""
    def fill():
        out = numpy.zeros(shape)
        out += 1.0
        return out
    return per_call(fill)


def dense(module, rng):
    return make(module, {i: rng.uniform(-1, 1) for i in range(module.ALGEBRA_DIM)})


def cases(rng):
    g41 = importlib.import_module("galg_g41_real")
    g60 = importlib.import_module("galg_g60_real")
    g10 = importlib.import_module("galg_g10_0_real")
    all41, all60, all10 = range(32), range(64), range(1024)
    a41, a10 = dense(g41, rng), dense(g10, rng)
    mvs = [dense(g41, rng) for _ in range(1000)]
    return [
        ("product_matrix_gp G(4,1) 32x32", lambda: g41.product_matrix_gp(a41, all41, all41), (32, 32)),
        ("product_matrix_gp G(10,0) 1024x1024", lambda: g10.product_matrix_gp(a10, all10, all10), (1024, 1024)),
        ("product_matrix_array_gp G(4,1) 1000 MVs", lambda: g41.product_matrix_array_gp(mvs, all41, all41),
         (32000, 32)),
        ("product_tensor_gp G(4,1) 32^3", lambda: g41.product_tensor_gp(all41, all41, all41), (32, 32, 32)),
        ("product_tensor_gp G(6,0) 64^3", lambda: g60.product_tensor_gp(all60, all60, all60), (64, 64, 64)),
        ("product_blade_mask_gp complete G(10,0)",
         lambda: g10.product_blade_mask_gp(make(g10, {1: 1.0, 6: 1.0}), [0], True, True), (1024,)),
    ]


def main():
    rng = random.Random(1)
    print(f"{'operation':<42}{'cells':>9}{'time':>12}{'ns/cell':>10}{'numpy ref':>12}{'ratio':>8}")
    for label, fn, shape in cases(rng):
        seconds = per_call(fn)
        ref = reference(shape)
        cells = int(numpy.prod(shape))
        print(f"{label:<42}{cells:>9}{seconds * 1e6:>10.1f}us{seconds / cells * 1e9:>10.2f}"
              f"{ref * 1e6:>10.1f}us{seconds / ref:>8.2f}")


if __name__ == "__main__":
    main()
