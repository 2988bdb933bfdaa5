"""Time per Python call of the blade algorithms, each next to a gp of the
same operands measured in the same run (the ratio is printed): a G(3,0)
bivector, a G(4,1) 3-blade, a G(10,0) 5-blade, and a versor of four vectors
in G(4,1). The blades are outer products of random vectors, so every
coefficient of their grade is present."""
import importlib
import random

from benchkit import format_time, make, per_call

CASES = [  # module, grade of the blade
    ("galg_g30_real", 2),
    ("galg_g41_real", 3),
    ("galg_g10_0_real", 5),
]




def random_vector(module, rng):
    return make(module, {1 << i: rng.uniform(-1, 1) for i in range(module.VECTOR_SPACE_DIM)})


def random_blade(module, rng, grade):
    blade = make(module, {0: 1.0})
    for _ in range(grade):
        blade = module.op(blade, random_vector(module, rng))
    return blade






def row(label, module, name, args):
    seconds = per_call(getattr(module, name), args)
    reference = per_call(module.gp, args if len(args) == 2 else (args[0], args[0]))
    print(f"{label:<26}{name:<24}{format_time(seconds):>13}{format_time(reference):>13}"
          f"{seconds / reference:>8.1f}")


def main():
    rng = random.Random(3)
    print(f"{'operands':<26}{'function':<24}{'per call':>13}{'gp':>13}{'ratio':>8}")
    for name, grade in CASES:
        module = importlib.import_module(name)
        a = random_blade(module, rng, grade)
        b = random_blade(module, rng, grade)
        v = random_vector(module, rng)
        label = f"{name} grade {grade}"
        row(label, module, "blade_inverse", (a,))
        row(label, module, "blade_factorize", (a,))
        row(label, module, "join", (a, b))
        row(label, module, "meet", (a, b))
        row(label, module, "blade_factorize_versor", (a,))
        row(label, module, "blade_project", (v, a))
    module = importlib.import_module("galg_g41_real")
    versor = make(module, {0: 1.0})
    for _ in range(4):
        versor = module.gp(versor, random_vector(module, rng))
    row("galg_g41_real versor 4", module, "blade_factorize_versor", (versor,))


if __name__ == "__main__":
    main()
