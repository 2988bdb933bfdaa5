"""Helpers shared by the benchmark scripts: building a multivector, timing a
call, and printing a time."""
import timeit


def make(module, coeffs):
    x = module.DynMV()
    x.from_dict(coeffs)
    return x


def per_call(fn, args=(), min_seconds=0.2, repeat=5):
    """Best time of one call of fn(*args) over `repeat` rounds, each lasting
    about min_seconds."""
    timer = timeit.Timer(lambda: fn(*args))
    number, taken = timer.autorange()
    number = max(1, int(number * min_seconds / max(taken, 1e-9)))
    return min(timer.repeat(repeat=repeat, number=number)) / number


def format_time(seconds):
    if seconds < 1e-3:
        return f"{seconds * 1e6:9.2f} us"
    return f"{seconds * 1e3:9.2f} ms"
