"""Involutions, grade projection, complement and duals, and the element-wise
operations add, sub, neg, scale, project_onto, project_onto_mask, grades."""
import math
import random

import pytest

from conftest import BY_NAME, load, modules_where
from ga_model import (INT64_MAX, INT64_MIN, Model, assert_same, grade, make, random_mv,
                      vector)


def every_blade(config):
    """Coefficient id + 1 on every blade of the algebra."""
    return {b: config.coefficient(b + 1) for b in range(config.size)}


# -- reverse and conjugate ----------------------------------------------------------

def test_reverse_sign_of_every_blade(algebra):
    config, module = algebra
    a = every_blade(config)
    expected = {b: (-v if grade(b) % 4 in (2, 3) else v) for b, v in a.items()}
    assert_same(module.rev(make(module, a)), expected)


def test_conjugate_sign_of_every_blade(algebra):
    config, module = algebra
    a = every_blade(config)
    negative = lambda b: bin(b & config.sig).count("1") % 2  # noqa: E731
    expected = {b: (-v if (grade(b) % 4 in (2, 3)) != negative(b) else v) for b, v in a.items()}
    assert_same(module.conj(make(module, a)), expected)


@pytest.mark.parametrize("config", modules_where(lambda c: c.sig == 0))
def test_conjugate_equals_reverse_without_negative_vectors(config):
    module = load(config)
    rng = random.Random(1)
    a = make(module, random_mv(config, rng, 20, "spread"))
    assert_same(module.conj(a), module.rev(a).to_dict())


@pytest.mark.parametrize("function,a,expected", [
    ("rev", {1: 1.0, 3: 1.0, 7: 1.0, 15: 1.0}, {1: 1.0, 3: -1.0, 7: -1.0, 15: 1.0}),
    ("conj", {8: 1.0, 1: 1.0, 9: 1.0, 3: 1.0, 11: 1.0}, {1: 1.0, 3: -1.0, 8: -1.0, 9: 1.0, 11: 1.0}),
    ("conj", {15: 2.0, 7: 3.0, 0: 4.0}, {0: 4.0, 7: -3.0, 15: -2.0}),
])
def test_g31_involutions_hand_worked(function, a, expected):
    if "galg_g31_real" not in BY_NAME:
        pytest.skip("galg_g31_real not under test")
    module = load(BY_NAME["galg_g31_real"])
    assert_same(getattr(module, function)(make(module, a)), expected)


@pytest.mark.parametrize("function", ["rev", "conj"])
def test_involutions_are_self_inverse_and_prune(algebra, function):
    config, module = algebra
    f = getattr(module, function)
    a = {1: config.coefficient(2), 3: config.coefficient(0), 2: config.coefficient(-3)}
    x = make(module, a)
    expected = {k: v for k, v in a.items() if v}
    assert_same(f(f(x)), expected)
    if not config.integer:
        assert_same(f(make(module, {3: 1e-12, 1: 2e-12})), {1: 2e-12})


# -- grade projection -------------------------------------------------------------------

def test_grade_projection_hand_worked(algebra):
    config, module = algebra
    x = make(module, {0: config.coefficient(3), 1: config.coefficient(1)})
    assert_same(module.grade_proj(x, 0), {0: config.coefficient(3)})
    assert_same(module.grade_proj(x, 1), {1: config.coefficient(1)})
    for k in (config.dim + 1, 31, 32, 2**32 - 1):
        assert_same(module.grade_proj(x, k), {})


def test_grade_projection_of_every_grade(algebra):
    config, module = algebra
    a = every_blade(config) if config.size <= 64 else random_mv(config, random.Random(2), 60)
    x = make(module, a)
    parts = {}
    for k in range(config.dim + 1):
        part = module.grade_proj(x, k).to_dict()
        assert_same(part, {b: v for b, v in a.items() if grade(b) == k})
        parts.update(part)
    assert_same(dict(sorted(parts.items())), a)


@pytest.mark.parametrize("config", modules_where(lambda c: not c.integer))
def test_grade_projection_prunes(config):
    module = load(config)
    x = make(module, {3: 1e-12, 1: 1.0, 2: -1e-13, 0: 5.0})
    assert_same(module.grade_proj(x, 1), {1: 1.0})
    assert_same(module.grade_proj(x, 2), {})


# -- complement and duals ------------------------------------------------------------------

# bit i of the source blade; the signs as they come out for each algebra
def _b(c, *positions):
    return sum(c >> i & 1 for i in positions) % 2 == 1


DUAL_SIGNS = {
    # name: (dual negates when, ldual negates when)
    "galg_g20_real": (lambda c: not _b(c, 1), lambda c: _b(c, 0)),
    "galg_g30_real": (lambda c: not _b(c, 1), lambda c: _b(c, 1)),
    "galg_g30_integer": (lambda c: not _b(c, 1), lambda c: _b(c, 1)),
    "galg_g40_real": (lambda c: _b(c, 1, 3), lambda c: _b(c, 0, 2)),
    "galg_g31_real": (lambda c: not _b(c, 1), lambda c: _b(c, 0, 2, 3)),
    "galg_g41_real": (lambda c: not _b(c, 1, 3, 4), lambda c: _b(c, 1, 3, 4)),
    "galg_g60_real": (lambda c: not _b(c, 1, 3, 5), lambda c: _b(c, 0, 2, 4)),
    "galg_g10_0_real": (lambda c: not _b(c, 1, 3, 5, 7, 9), lambda c: _b(c, 0, 2, 4, 6, 8)),
}


@pytest.mark.parametrize("function", ["complement", "dual", "ldual"])
def test_signs_of_every_blade(algebra, function):
    config, module = algebra
    model = Model.of(config)
    a = every_blade(config)
    if function == "complement":
        negates = lambda c: False  # noqa: E731
    else:
        negates = DUAL_SIGNS[config.name][function == "ldual"]
        # the model's general rule gives the same table
        assert all(negates(c) == getattr(model, f"{function}_negates")(c) for c in a)
    expected = {c ^ (config.size - 1): (-v if negates(c) else v) for c, v in a.items()}
    assert_same(getattr(module, function)(make(module, a)), expected)


def _pseudoscalar_inverse(config, module):
    ps = make(module, {config.size - 1: config.coefficient(1)})
    square = module.gp(ps, ps).to_dict()[0]  # +1 or -1
    return module.scale(ps, square)


def test_duals_are_products_with_the_pseudoscalar(algebra):
    config, module = algebra
    rng = random.Random(3)
    ps = make(module, {config.size - 1: config.coefficient(1)})
    ps_inv = _pseudoscalar_inverse(config, module)
    for _ in range(3):
        x = make(module, random_mv(config, rng, 12))
        assert_same(module.dual(x), module.gp(x, ps_inv).to_dict())
        assert_same(module.ldual(x), module.gp(ps, x).to_dict())


def test_dual_relations(algebra):
    config, module = algebra
    rng = random.Random(4)
    x = make(module, random_mv(config, rng, 12))
    # I (x I^-1) = (I x) I^-1
    assert_same(module.ldual(module.dual(x)), module.dual(module.ldual(x)).to_dict())
    if config.dim % 2:  # the pseudoscalar is central in odd dimension
        assert_same(module.dual(module.ldual(x)), x.to_dict())
    assert_same(module.complement(module.complement(x)), x.to_dict())


@pytest.mark.parametrize("name,function,a,expected", [
    ("galg_g30_real", "dual", {3: 1.0}, {4: 1.0}),
    ("galg_g30_real", "ldual", {3: 1.0}, {4: -1.0}),
    ("galg_g30_real", "dual", {1: 1.0}, {6: -1.0}),
    ("galg_g30_real", "dual", {0: 2.0}, {7: -2.0}),
    ("galg_g30_integer", "dual", {3: 5}, {4: 5}),
    ("galg_g30_integer", "ldual", {3: 5}, {4: -5}),
    ("galg_g31_real", "dual", {0: 1.0}, {15: -1.0}),
    ("galg_g31_real", "ldual", {0: 1.0}, {15: 1.0}),
    ("galg_g31_real", "complement", {0: 2.0}, {15: 2.0}),
    ("galg_g20_real", "dual", {1: 1.0, 2: 1.0}, {1: 1.0, 2: -1.0}),
])
def test_duals_hand_worked(name, function, a, expected):
    if name not in BY_NAME:
        pytest.skip(f"{name} not under test")
    module = load(BY_NAME[name])
    assert_same(getattr(module, function)(make(module, a)), expected)


@pytest.mark.parametrize("config", modules_where(lambda c: c.dim == 3))
def test_dual_of_wedge_is_cross_product(config):
    module = load(config)
    rng = random.Random(5)
    for _ in range(5):
        u = [rng.randint(-5, 5) for _ in range(3)]
        v = [rng.randint(-5, 5) for _ in range(3)]
        cross = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]
        wedge = module.op(make(module, vector(config, u)), make(module, vector(config, v)))
        assert_same(module.dual(wedge), vector(config, cross))
        assert_same(module.ldual(wedge), vector(config, [-c for c in cross]))


@pytest.mark.parametrize("function", ["complement", "dual", "ldual"])
def test_duals_prune(algebra, function):
    config, module = algebra
    a = {0: config.coefficient(0), 1: config.coefficient(4)}
    if not config.integer:
        a[2] = 1e-12
    result = getattr(module, function)(make(module, a)).to_dict()
    assert list(result) == [1 ^ (config.size - 1)]
    assert_same(result, getattr(Model.of(config), function)(a))


# -- scale and neg ------------------------------------------------------------------------

def test_scale(algebra):
    config, module = algebra
    model = Model.of(config)
    rng = random.Random(6)
    a = random_mv(config, rng, 10, "spread")
    for s in (2, -3, 0):
        assert_same(module.scale(make(module, a), s), model.scale(a, s))
    if not config.integer:
        assert_same(module.scale(make(module, a), 0.1), model.scale(a, 0.1))


@pytest.mark.parametrize("config", modules_where(lambda c: not c.integer))
def test_scale_prunes_and_neg_does_not(config):
    module = load(config)
    x = make(module, {1: 1e-13, 2: 0.0, 3: 4.0, 5: math.nan})
    assert_same(module.scale(x, 1), {3: 4.0, 5: math.nan})
    assert_same(module.scale(x, 1e-13), {5: math.nan})
    assert_same(module.neg(x), {1: -1e-13, 2: -0.0, 3: -4.0, 5: math.nan})
    assert_same(module.scale(make(module, {1: 1e6}), 1e-18), {})  # exactly 1e-12
    assert_same(module.scale(make(module, {1: 1e6}), 1.0000001e-18), {1: 1e6 * 1.0000001e-18})


def test_neg_keeps_stored_zeros(algebra):
    config, module = algebra
    x = make(module, {0: config.coefficient(0), 6: config.coefficient(2)})
    assert_same(module.neg(x), {0: (0 if config.integer else -0.0), 6: config.coefficient(-2)})
    assert_same(module.neg(module.neg(x)), x.to_dict())


# -- add and sub ---------------------------------------------------------------------------

def test_add_and_sub_match_the_model(algebra):
    config, module = algebra
    model = Model.of(config)
    rng = random.Random(7)
    for _ in range(5):
        a = random_mv(config, rng, 10, "spread")
        b = random_mv(config, rng, 10, "spread")
        for k in list(a)[:3]:  # overlapping ids, some cancelling exactly
            b[k] = -a[k] if rng.random() < 0.5 else a[k] * 3
        x, y = make(module, a), make(module, b)
        assert_same(module.add(x, y), model.add(a, b))
        assert_same(module.sub(x, y), model.sub(a, b))


def test_add_sub_identities(algebra):
    config, module = algebra
    rng = random.Random(8)
    a = make(module, random_mv(config, rng, 8))
    b = make(module, random_mv(config, rng, 8))
    assert_same(module.sub(a, a), {})
    assert_same(module.add(a, module.neg(a)), {})
    assert_same(module.sub(module.add(a, b), b), a.to_dict())
    assert_same(module.add(a, b), module.add(b, a).to_dict())
    assert_same(module.add(a, a), module.scale(a, 2).to_dict())


@pytest.mark.parametrize("config", modules_where(lambda c: not c.integer))
def test_add_and_sub_precision(config):
    module = load(config)
    small = make(module, {1: 9e-13})
    assert_same(module.add(small, small), {})
    assert_same(module.sub(small, make(module, {1: -9e-13})), {})
    # a negligible entry of b is skipped, the entries of a are kept (then pruned)
    a = make(module, {1: 1.0, 2: 1e-13})
    b = make(module, {1: 1e-12, 3: -1e-12, 4: 2e-12, 5: math.nan})
    assert_same(module.add(a, b), {1: 1.0, 4: 2e-12, 5: math.nan})
    assert_same(module.sub(a, b), {1: 1.0, 4: -2e-12, 5: math.nan})
    empty = module.DynMV()
    assert_same(module.add(empty, b), {4: 2e-12, 5: math.nan})
    assert_same(module.sub(empty, b), {4: -2e-12, 5: math.nan})
    assert_same(module.add(a, empty), {1: 1.0})
    # a stored 0.0 in a that receives a term keeps the sum
    assert_same(module.add(make(module, {2: 0.0}), make(module, {2: 3.0})), {2: 3.0})


# -- project_onto and project_onto_mask ----------------------------------------------------

def test_project_onto(algebra):
    config, module = algebra
    a = make(module, {0: config.coefficient(1), 1: config.coefficient(2), 2: config.coefficient(3), 3: config.coefficient(0)})
    b = make(module, {1: config.coefficient(0), 3: config.coefficient(5), config.size: config.coefficient(1)})
    assert_same(module.project_onto(a, b), {1: config.coefficient(2)})
    assert_same(module.project_onto(a, module.DynMV()), {})
    assert_same(module.project_onto(module.DynMV(), b), {})
    assert_same(module.project_onto(a, a), {0: config.coefficient(1), 1: config.coefficient(2), 2: config.coefficient(3)})


def test_project_onto_mask(algebra):
    config, module = algebra
    a = {0: config.coefficient(1), 1: config.coefficient(2), 2: config.coefficient(3), 3: config.coefficient(4)}
    x = make(module, a)
    assert_same(module.project_onto_mask(x, []), {})
    assert_same(module.project_onto_mask(x, [1, 1, 2]), {1: a[1], 2: a[2]})
    for ids in ([3, 0], (0, 3), [3, 3, 0, 0], range(0, 4, 3), {0, 3}):
        assert_same(module.project_onto_mask(x, ids), {0: a[0], 3: a[3]})
    assert_same(module.project_onto_mask(x, range(config.size)), a)


def test_project_onto_mask_with_ids_outside_the_algebra(algebra):
    """Ids of 2**Dim and above match no blade of a; the valid ones still do."""
    config, module = algebra
    a = {1: config.coefficient(2), 2: config.coefficient(3)}
    x = make(module, a)
    for ids in ([config.size, 1], [2**32 - 1, 2**31, config.size + 1, 1], [config.size + 2]):
        result = module.project_onto_mask(x, ids).to_dict()
        assert_same(result, {1: a[1]} if 1 in ids else {})


def test_projections_match_the_model(algebra):
    config, module = algebra
    model = Model.of(config)
    rng = random.Random(9)
    a = random_mv(config, rng, 16, "spread")
    b = random_mv(config, rng, 16, "spread")
    assert_same(module.project_onto(make(module, a), make(module, b)), model.project_onto(a, b))
    ids = list(b) + list(b)[:3]
    assert_same(module.project_onto_mask(make(module, a), ids), model.project_onto_mask(a, ids))


# -- grades ---------------------------------------------------------------------------------

def test_grades(algebra):
    config, module = algebra
    x = make(module, {0: config.coefficient(1), 1: config.coefficient(1), 2: config.coefficient(2), 3: config.coefficient(1)})
    assert module.grades(x) == [0, 1, 2]
    assert module.grades(module.DynMV()) == []
    assert module.grades(make(module, {config.size - 1: config.coefficient(1), 1: config.coefficient(0)})) == [config.dim]
    first = module.grades(x)
    assert first is not module.grades(x)
    assert all(type(g) is int for g in first)


@pytest.mark.parametrize("config", modules_where(lambda c: not c.integer))
def test_grades_ignore_negligible_entries(config):
    module = load(config)
    x = make(module, {3: 1e-12, 2: -5e-13, 1: 1.0000001e-12, 0: math.nan})
    assert module.grades(x) == [0, 1]


def test_grades_match_the_model(algebra):
    config, module = algebra
    a = random_mv(config, random.Random(10), 30)
    assert module.grades(make(module, a)) == Model.of(config).grades(a)


# -- integer module: wrapping ----------------------------------------------------------------

WRAP_CASES = [
    ("scale", {1: INT64_MIN}, -1, {1: INT64_MIN}),
    ("scale", {1: 1 << 62, 2: 3}, 4, {2: 12}),
    ("scale", {1: INT64_MAX}, 2, {1: -2}),
    ("neg", {1: INT64_MIN}, None, {1: INT64_MIN}),
    ("add", {1: INT64_MAX}, {1: 1}, {1: INT64_MIN}),
    ("add", {1: INT64_MIN}, {1: INT64_MIN}, {}),
    ("sub", {1: INT64_MIN}, {1: 1}, {1: INT64_MAX}),
    ("sub", {1: 0}, {1: INT64_MIN}, {1: INT64_MIN}),
    ("rev", {3: INT64_MIN}, None, {3: INT64_MIN}),
    ("conj", {7: INT64_MIN}, None, {7: INT64_MIN}),
    ("dual", {0: INT64_MIN}, None, {7: INT64_MIN}),
    ("ldual", {2: INT64_MIN}, None, {5: INT64_MIN}),
]


@pytest.mark.parametrize("function,a,arg,expected", WRAP_CASES)
@pytest.mark.parametrize("config", modules_where(lambda c: c.integer))
def test_integer_wraps(config, function, a, arg, expected):
    module = load(config)
    call = [make(module, a)]
    if isinstance(arg, dict):
        call.append(make(module, arg))
    elif arg is not None:
        call.append(arg)
    assert_same(getattr(module, function)(*call), expected)
