"""A short tour of the algebra modules: build multivectors, multiply them,
take involutions and duals, and query the results."""
import galg_g30_integer as gi
import galg_g30_real as g3
import galg_g31_real as sta


def mv(module, coeffs):
    x = module.DynMV()
    x.from_dict(coeffs)
    return x


def show(label, x):
    print(f"{label:<34}{x.to_dict() if hasattr(x, 'to_dict') else x}")


# G(3,0): blade ids are bit sets, e1 = 1, e2 = 2, e3 = 4, e1e2 = 3, ...
a = mv(g3, {1: 1.0, 2: 2.0})  # e1 + 2 e2
b = mv(g3, {2: 1.0, 4: 3.0})  # e2 + 3 e3
print(f"G({g3.VECTOR_SPACE_DIM},0): {g3.ALGEBRA_DIM} blades, pseudoscalar id {g3.PSEUDOSCALAR_ID}")
show("a b", g3.gp(a, b))
show("a ^ b", g3.op(a, b))
show("a | b", g3.ip(a, b))
show("dual(a ^ b) = a x b", g3.dual(g3.op(a, b)))
show("rev(a ^ b)", g3.rev(g3.op(a, b)))
show("|a|", g3.magnitude(a))

# A rotor rotating e1 towards e2 by 90 degrees, applied with the versor product.
half = 2 ** -0.5
rotor = mv(g3, {0: half, 3: -half})
show("rotor e1 rev(rotor)", g3.vp(rotor, mv(g3, {1: 1.0})))

# Blades: factorise e1e2 into unit vectors, join and meet two planes.
e12, e23 = mv(g3, {3: 1.0}), mv(g3, {6: 1.0})
show("factors of e1e2", [f.to_dict() for f in g3.blade_factorize(e12)])
show("join(e1e2, e2e3)", g3.join(e12, e23))
show("meet(e1e2, e2e3)", g3.meet(e12, e23))
show("project e1 + e3 onto e1e2", g3.blade_project(mv(g3, {1: 1.0, 4: 1.0}), e12))

# G(3,1): e4 squares to -1, so the conjugate and the scalar product see it.
e4 = mv(sta, {8: 1.0})
show("G(3,1): e4 e4", sta.gp(e4, e4))
show("G(3,1): conj(e4)", sta.conj(e4))

# The integer module computes exactly in 64-bit integers.
p = mv(gi, {1: 3, 2: 5})
show("integer: p p", gi.gp(p, p))
show("integer: magnitude_sq(p)", gi.magnitude_sq(p))
