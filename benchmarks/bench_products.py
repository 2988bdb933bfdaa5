"""Time per Python call of gp, op, ip, add and rev with sparse operands (two
vectors) and dense random operands, in G(3,0), G(4,1) and G(10,0), and the
dense G(10,0) geometric product against the 4^10 multiply-adds it does."""
import importlib
import random
import timeit

MODULES = ["galg_g30_real", "galg_g41_real", "galg_g10_0_real"]
FUNCTIONS = ["gp", "op", "ip", "add", "rev"]


def make(module, coeffs):
    x = module.DynMV()
    x.from_dict(coeffs)
    return x


def per_call(fn, args, min_seconds=0.2):
    timer = timeit.Timer(lambda: fn(*args))
    number, _ = timer.autorange()
    number = max(number, int(number * min_seconds / 0.2))
    return min(timer.repeat(repeat=5, number=number)) / number


def format_time(seconds):
    if seconds < 1e-6:
        return f"{seconds * 1e9:8.0f} ns"
    if seconds < 1e-3:
        return f"{seconds * 1e6:8.2f} us"
    return f"{seconds * 1e3:8.2f} ms"


def main():
    rng = random.Random(1)
    print(f"{'module':<18}{'function':<10}{'sparse':>12}{'dense':>12}")
    for name in MODULES:
        module = importlib.import_module(name)
        dim, size = module.VECTOR_SPACE_DIM, module.ALGEBRA_DIM
        vectors = [make(module, {1 << i: rng.uniform(-1, 1) for i in range(dim)}) for _ in range(2)]
        dense = [make(module, {i: rng.uniform(-1, 1) for i in range(size)}) for _ in range(2)]
        for fn_name in FUNCTIONS:
            fn = getattr(module, fn_name)
            arity = 1 if fn_name == "rev" else 2
            sparse_time = per_call(fn, vectors[:arity])
            dense_time = per_call(fn, dense[:arity])
            print(f"{name:<18}{fn_name:<10}{format_time(sparse_time):>12}{format_time(dense_time):>12}")

    module = importlib.import_module("galg_g10_0_real")
    a, b = (make(module, {i: rng.uniform(-1, 1) for i in range(1024)}) for _ in range(2))
    seconds = per_call(module.gp, (a, b), min_seconds=1.0)
    madds = 4 ** 10
    print(f"\ndense G(10,0) gp: {format_time(seconds).strip()} per call, "
          f"{seconds / madds * 1e9:.2f} ns per multiply-add ({madds} multiply-adds), "
          f"{madds / seconds / 1e9:.2f} G multiply-adds/s")


if __name__ == "__main__":
    main()
