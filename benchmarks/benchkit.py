"""Helpers shared by the benchmark scripts: building a multivector, timing a
call, and printing a time."""
import os
import subprocess
import sys
import timeit

import pybind11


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
    if seconds < 1e-6:
        return f"{seconds * 1e9:9.0f} ns"
    if seconds < 1e-3:
        return f"{seconds * 1e6:9.2f} us"
    return f"{seconds * 1e3:9.2f} ms"


ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench")


def build_reference(target):
    """Builds one speed reference of the benchmarks (a CMake target that is
    never installed) into build-bench/ and returns that folder."""
    bin_dir = os.path.dirname(sys.executable)
    subprocess.run([os.path.join(bin_dir, "cmake"), "-S", ROOT, "-B", BUILD, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DGALG_BENCH_REFERENCE=ON", "-DGALG_MODULES=none",
                    f"-DCMAKE_MAKE_PROGRAM={os.path.join(bin_dir, 'ninja')}",
                    f"-DPython_EXECUTABLE={sys.executable}", f"-Dpybind11_DIR={pybind11.get_cmake_dir()}"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run([os.path.join(bin_dir, "cmake"), "--build", BUILD, "--target", target],
                   check=True, stdout=subprocess.DEVNULL)
    return BUILD
