"""Time per Python call of the general inverse on dense random multivectors
of G(3,0), G(4,1), G(6,0) and G(10,0) (a 1024 x 1024 elimination), and of the
integer module's inv(a, 7) and solve_mod on G(3,0), each against the geometric
product of the same operands. The G(10,0) inverse is also set against a plain
C++ elimination loop of the same order over a 1024 x 1024 row-major matrix
(benchmarks/elimination_reference.cpp, built here by CMake with the modules'
flags), measured in the same run."""
import importlib
import os
import random
import subprocess

from benchkit import build_reference, format_time, make, per_call

MODULES = ["galg_g30_real", "galg_g41_real", "galg_g60_real", "galg_g10_0_real"]









def reference_seconds(program, n, repeats=3):
    out = subprocess.run([program, str(n), str(repeats)], check=True, capture_output=True, text=True)
    return float(out.stdout.split()[0])


def main():
    rng = random.Random(1)
    program = os.path.join(build_reference("galg_elimination_reference"), "galg_elimination_reference")
    print(f"{'module':<18}{'call':<12}{'time':>13}{'gp':>13}{'ratio to gp':>13}")
    timings = {}
    for name in MODULES:
        module = importlib.import_module(name)
        a = make(module, {i: rng.uniform(-1, 1) for i in range(module.ALGEBRA_DIM)})
        seconds = per_call(module.inv, (a,), min_seconds=1.0 if module.ALGEBRA_DIM == 1024 else 0.2)
        gp_seconds = per_call(module.gp, (a, a))
        timings[name] = seconds
        print(f"{name:<18}{'inv':<12}{format_time(seconds):>13}{format_time(gp_seconds):>13}"
              f"{seconds / gp_seconds:>13.1f}")

    module = importlib.import_module("galg_g30_integer")
    a = make(module, {i: rng.randint(-3, 3) or 1 for i in range(8)})
    while True:
        try:
            module.inv(a, 7)
            break
        except RuntimeError:
            a = make(module, {i: rng.randint(-3, 3) or 1 for i in range(8)})
    y = make(module, {0: 1, 3: 2, 5: -3})
    ids = list(range(8))
    gp_seconds = per_call(module.gp_mod, (a, a, 7))
    for label, fn, args in (("inv(a, 7)", module.inv, (a, 7)),
                            ("solve_mod", module.solve_mod, (a, y, ids, ids, 7))):
        seconds = per_call(fn, args)
        print(f"{'galg_g30_integer':<18}{label:<12}{format_time(seconds):>13}{format_time(gp_seconds):>13}"
              f"{seconds / gp_seconds:>13.1f}")
    print("(integer rows: ratio to gp_mod)")

    reference = reference_seconds(program, 1024)
    ours = timings["galg_g10_0_real"]
    print(f"\nG(10,0) inv, 1024 x 1024: {format_time(ours).strip()} per call; plain C++ fma elimination "
          f"of the same size: {format_time(reference).strip()}; ratio {ours / reference:.2f}")


if __name__ == "__main__":
    main()
