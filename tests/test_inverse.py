"""The general inverse (inv), the modular inverse and solve_mod."""
import random

import pytest

from conftest import load, modules_where
from ga_api import assert_refused
from ga_model import INT64_MAX, INT64_MIN, Model, assert_same, make, random_mv
from solver_model import ModularArithmetic, half_range, inverse as model_inverse, product_matrix_gp, solve

DOUBLE = modules_where(lambda c: not c.integer)
INTEGER = modules_where(lambda c: c.integer)
NOT_INVERTIBLE = "Multivector is not invertible"


@pytest.fixture(params=DOUBLE)
def real(request):
    return request.param, load(request.param)


@pytest.fixture(params=INTEGER)
def integer(request):
    return request.param, load(request.param)


def inverse_or_text(call):
    try:
        return call().to_dict()
    except RuntimeError as e:
        return str(e)


# -- floating point -------------------------------------------------------------

@pytest.mark.parametrize("a,expected", [
    ({0: 2.0}, {0: 0.5}),
    ({1: 2.0}, {1: 0.5}),                   # e1 squares to +1 in every module
    ({1: 1.0, 2: 1.0}, {1: 0.5, 2: 0.5}),   # a 4 x 4 system without a scalar
    ({0: 1.0, 3: 1.0}, {0: 0.5, 3: -0.5}),  # (1 + e12)(1 - e12) = 2
    ({3: 1.0}, {3: -1.0}),                  # e12 squares to -1
    ({0: 3.0, 3: 4.0}, {0: 0.12, 3: -0.16}),
    ({0: 4.0, 1: 1e-13}, {0: 0.25}),        # the negligible entry joins the system, its result is pruned
])
def test_hand_worked_inverses(real, a, expected):
    _, module = real
    result = module.inv(make(module, a)).to_dict()
    assert list(result) == list(expected)
    assert result == pytest.approx(expected, rel=1e-15)


@pytest.mark.parametrize("name,a,expected", [
    ("galg_g31_real", {0: 1.0, 8: 1.0}, {0: 0.5, 8: -0.5}),  # e4 squares to -1
    ("galg_g31_real", {8: 2.0}, {8: -0.5}),
    ("galg_g41_real", {16: 1.0}, {16: -1.0}),
    ("galg_g41_real", {1: 1.0, 2: 1.0, 16: 1.0}, {1: 1.0, 2: 1.0, 16: 1.0}),  # (e1 + e2 + e5)^2 = 1
    ("galg_g30_real", {7: 1.0}, {7: -1.0}),                   # the pseudoscalar squares to -1
    ("galg_g40_real", {15: 2.0}, {15: 0.5}),                  # ... and to +1 in G(4,0)
])
def test_hand_worked_inverses_in_one_algebra(name, a, expected):
    config = next((p.values[0] for p in DOUBLE if p.values[0].name == name), None)
    if config is None:
        pytest.skip(f"{name} is not under test")
    module = load(config)
    assert_same(module.inv(make(module, a)), expected)


def test_bit_exact_case():
    """(1/49) * 49 differs from 1 in the last bit: the back-substitution
    multiplies by the reciprocal instead of dividing."""
    config = next((p.values[0] for p in DOUBLE), None)
    if config is None:
        pytest.skip("no double module under test")
    module = load(config)
    assert_same(module.inv(make(module, {0: 49.0})), {0: 1.0 / 49.0})
    # A two-blade system whose elimination runs through the fused update.
    a = {0: 1.0 + 2.0**-30, 1: 0.5 + 2.0**-31}
    expected = model_inverse(Model.of(config), a)
    assert_same(module.inv(make(module, a)), expected)


def _random_operands(config, rng):
    """Sparse and dense multivectors with values of widely spread size, some
    with negligible or zero entries that still take part."""
    dense = config.dim <= 6
    out = []
    for count in (1, 2, 3, 4, 6) + ((config.size,) if dense else ()):
        for _ in range(3):
            a = random_mv(config, rng, count, values="spread")
            if rng.random() < 0.4:
                a[rng.randrange(config.size)] = rng.choice([0.0, -0.0, 1e-13, -1e-12])
            out.append(a)
    return out


def test_inverse_matches_the_model_bit_for_bit(real):
    """Closure, A-masked matrix, elimination with fused updates, reciprocal
    back-substitution and pruning, recomputed in Python."""
    config, module = real
    model = Model.of(config)
    rng = random.Random(config.name)
    for a in _random_operands(config, rng):
        expected = model_inverse(model, a)
        observed = inverse_or_text(lambda: module.inv(make(module, a)))
        if expected is None:
            assert observed == NOT_INVERTIBLE, a
        else:
            assert_same(observed, expected)


def test_product_with_the_inverse_is_one(real):
    config, module = real
    rng = random.Random(7 * config.dim + config.sig)
    for count in (config.size, config.size // 2, 3):
        a = make(module, {blade: rng.uniform(-1.0, 1.0) for blade in rng.sample(range(config.size), count)})
        inverse = module.inv(a)
        for product in (module.gp(a, inverse), module.gp(inverse, a)):
            coefficients = product.to_dict()
            assert coefficients.get(0) == pytest.approx(1.0, abs=1e-9)
            assert all(abs(v) < 1e-9 for k, v in coefficients.items() if k != 0), coefficients


@pytest.mark.parametrize("a", [
    {}, {0: 0.0}, {0: 1e-13, 1: -1e-12}, {0: 1.0, 1: 1.0}, {1: 3.0, 3: 3.0},
], ids=["empty", "zero", "negligible", "one-plus-e1", "e1-plus-e12"])
def test_not_invertible(real, a):
    """Neither the empty test nor a singular system carries the guard's line."""
    _, module = real
    x = make(module, a)
    with pytest.raises(RuntimeError) as info:
        module.inv(x)
    assert str(info.value) == NOT_INVERTIBLE
    assert_same(x, a)


@pytest.mark.parametrize("config", modules_where(lambda c: not c.integer and c.sig))
def test_null_vector_not_invertible(config):
    module = load(config)
    with pytest.raises(RuntimeError) as info:
        module.inv(make(module, {1: 1.0, config.sig & -config.sig: 1.0}))  # e1 + a vector squaring to -1
    assert str(info.value) == NOT_INVERTIBLE


def test_tiny_but_significant(real):
    _, module = real
    assert module.inv(make(module, {0: 2e-12})).to_dict() == pytest.approx({0: 5e11})
    with pytest.raises(RuntimeError, match=f"^{NOT_INVERTIBLE}$"):
        module.inv(make(module, {0: 1e-12}))


def test_ids_outside_the_algebra(algebra):
    config, module = algebra
    args = (7,) if config.integer else ()
    one = config.coefficient(1)
    with pytest.raises(RuntimeError) as info:
        module.inv(make(module, {0: one, config.size: one}), *args)
    assert str(info.value) == "inv: blade id outside the algebra"
    with pytest.raises(RuntimeError) as info:
        module.inv(make(module, {2**32 - 1: config.coefficient(0)}), *args)
    assert str(info.value).startswith(NOT_INVERTIBLE)


def test_argument_refusal(algebra):
    config, module = algebra
    x = make(module, {0: config.coefficient(2)})
    if config.integer:
        assert_refused(lambda: module.inv(x), "inv")
        assert_refused(lambda: module.inv(x, -7), "inv")
        assert_refused(lambda: module.inv(x, 2**32), "inv")
        assert_refused(lambda: module.inv(x, 7.0), "inv")
        assert_refused(lambda: module.inv(None, 7), "inv")
        assert_same(module.inv(x, mod=7), {0: -3})
    else:
        assert_refused(lambda: module.inv(x, 5), "inv")
        assert_refused(lambda: module.inv(None), "inv")
        assert_same(module.inv(a=x), {0: 0.5})


# -- modulo m --------------------------------------------------------------------

def modular_failure(m):
    return f"Multivector is not invertible modulo {m}"


@pytest.mark.parametrize("a,m,expected", [
    ({0: 3}, 7, {0: -2}),
    ({0: 2}, 7, {0: -3}),
    ({0: 3}, 11, {0: 4}),
    ({0: 10}, 7, {0: -2}),                 # reduced first
    ({0: INT64_MIN}, 7, {0: -1}),          # -2^63 is -1 modulo 7
    ({1: 1}, 5, {1: 1}),
    ({1: 1}, 0, {1: 1}),                   # m = 0: pivots +-1 only
    ({0: 1, 3: 1}, 0, None),               # 1 + e12 needs the pivot 2
    ({0: 2}, 2**32 - 1, {0: -(2**31 - 1)}),
    ({0: 2}, 4, None),
    ({0: 2}, 0, None),
    ({0: 7}, 7, None),                     # reduces to 0
    ({1: 5, 2: 3}, 1, None),               # everything is 0 modulo 1
    ({}, 5, None),
    ({0: 0, 2: 0}, 5, None),
])
def test_modular_examples(integer, a, m, expected):
    _, module = integer
    x = make(module, a)
    observed = inverse_or_text(lambda: module.inv(x, m))
    assert observed == (modular_failure(m) if expected is None else expected)
    assert_same(x, a)


@pytest.mark.parametrize("m", [0, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 2**31 - 1, 2**32 - 1])
def test_modular_inverse_against_the_model(integer, m):
    """Where the library finds an inverse, gp_mod(a, inv(a, m), m) is 1; where
    it fails, the model's elimination fails as well."""
    config, module = integer
    model = Model.of(config)
    rng = random.Random(m)
    samples = [{1: 1}, {3: -1}, {0: 1, 7: 1}]  # e1, -e12 and 1 + e123 are invertible for every m > 1
    for trial in range(60):
        limit = [5, 1000, INT64_MAX][trial % 3]
        samples.append({b: rng.randint(-limit, limit) for b in rng.sample(range(8), rng.randint(1, 8))})
    found = 0
    for a in samples:
        x = make(module, a)
        expected = model_inverse(model, a, m)
        observed = inverse_or_text(lambda: module.inv(x, m))
        if expected is None:
            assert observed == modular_failure(m), a
            continue
        found += 1
        assert_same(observed, expected)
        assert all(half_range(v, m) == v for v in observed.values()) if m else True
        assert_same(module.gp_mod(x, make(module, observed), m), {0: 1})
    assert found >= 2


# -- solve_mod ---------------------------------------------------------------------

def model_solve_mod(model, wA, wY, col_ids, row_ids, m):
    """The result of solve_mod as a dict, or its error text."""
    cols = sorted({c for c in col_ids if c < model.size})  # a blade mask leaves out other ids
    rows = sorted({r for r in row_ids if r < model.size})
    M = product_matrix_gp(model, wA, cols, rows)
    Y = [[wY.get(r, 0)] for r in rows]
    try:
        elimination, back, X = solve(M, Y, ModularArithmetic(m))
    except RuntimeError as e:
        return str(e)
    if elimination:
        return "solve_mod: system has no unique solution"
    if back:
        return "solve_mod: back-substitution failed"
    if len(rows) != len(cols):
        return INCOMPATIBLE
    return {c: X[j][0] for j, c in enumerate(cols) if X[j][0] != 0}


INCOMPATIBLE = ("ToMultivector, line 199: Incompatible blade mask\n"
                "ToMultivector, line 216: Error converting multivector to matrix")


@pytest.mark.parametrize("wA,wY,cols,rows,m,expected", [
    ({0: 3}, {0: 1}, [0], [0], 7, {0: -2}),
    ({0: 3}, {0: 1}, [0, 0], [0, 8], 7, {0: -2}),           # repeats and ids outside the algebra drop out
    ({1: 2}, {1: 3}, [0], [1], 7, {0: -2}),                  # 2 e1 x = 3 e1
    ({0: 3}, {0: 1}, [], [], 7, {}),
    ({0: 3}, {0: 1}, [0], [0], 1, "solve_mod: back-substitution failed"),
    ({0: 3, 1: 1}, {0: 1}, [0, 1], [0, 1], 1, "solve_mod: system has no unique solution"),
    ({0: 2}, {0: 1}, [0], [0], 4, "solve_mod: back-substitution failed"),
    ({0: 2}, {0: 1}, [0, 1], [0, 1], 4, "solve_mod: system has no unique solution"),
    ({}, {0: 1}, [0], [0], 7, "solve_mod: system has no unique solution"),
    ({0: 3}, {0: 1}, [0, 1], [0], 7, "TriangularBackSub, line 258: Column dimension higher than row dimension."),
    ({0: 3}, {0: 1}, [0], [0, 1], 7, INCOMPATIBLE),
    ({0: 3}, {0: 1}, [], [0], 7, "GaussElimination, line 93: Row dimensions of the two matrices given differ."),
    ({0: 3}, {0: 1}, [0], [], 7, INCOMPATIBLE),     # an empty system solves, but has no row for blade 0
    ({0: 3}, {0: 1, 1: 1}, [0], [0, 1], 7, "solve_mod: system has no unique solution"),
    # m = 0: ((1, -1), (1, 1)) leaves the diagonal 2; ((2, 1), (1, 2)) and
    # ((1, 2), (2, 1)) pivot on 2 with a row below it; e1 gives the identity.
    ({0: 1, 3: 1}, {0: 2}, [0, 3], [0, 3], 0, "solve_mod: back-substitution failed"),
    ({0: 1, 1: 1}, {0: 5, 1: 2}, [0, 1], [0, 1], 0, "solve_mod: system has no unique solution"),
    ({0: 2, 1: 1}, {0: 5, 1: 4}, [0, 1], [0, 1], 0, "solve_mod: system has no unique solution"),
    ({0: 1, 1: 2}, {0: 5, 1: 4}, [0, 1], [0, 1], 0, "solve_mod: system has no unique solution"),
    ({1: 1}, {0: 2, 3: INT64_MIN}, [1, 2], [0, 3], 0, {1: 2, 2: INT64_MIN}),
])
def test_solve_mod_examples(integer, wA, wY, cols, rows, m, expected):
    config, module = integer
    assert model_solve_mod(Model.of(config), wA, wY, cols, rows, m) == expected
    x, y = make(module, wA), make(module, wY)
    observed = inverse_or_text(lambda: module.solve_mod(x, y, cols, rows, m))
    assert observed == expected
    assert_same(x, wA)
    assert_same(y, wY)


@pytest.mark.parametrize("m", [0, 2, 5, 6, 13, 2**32 - 1])
def test_solve_mod_against_the_model(integer, m):
    """Random systems over equal and unequal id sets, with unreduced inputs up
    to the 64-bit range; every solution is checked by multiplying back."""
    config, module = integer
    model = Model.of(config)
    rng = random.Random(-m)
    solved = 0
    for trial in range(80):
        limit = [3, 100, INT64_MAX][trial % 3]
        wA = {b: rng.randint(-limit, limit) for b in rng.sample(range(8), rng.randint(1, 8))}
        wY = {b: rng.randint(-limit, limit) for b in rng.sample(range(8), rng.randint(0, 8))}
        n = rng.randint(0, 8)
        cols = rng.sample(range(8), n)
        rows = rng.sample(range(8), n if trial % 4 else rng.randint(0, 8))
        expected = model_solve_mod(model, wA, wY, cols, rows, m)
        x, y = make(module, wA), make(module, wY)
        observed = inverse_or_text(lambda: module.solve_mod(x, y, cols, rows, m))
        assert observed == expected, (wA, wY, cols, rows)
        if isinstance(observed, dict) and m:
            solved += 1
            product = module.gp_mod(x, make(module, observed), m).to_dict()
            for r in rows:
                assert half_range(product.get(r, 0) - wY.get(r, 0), m) == 0
    assert solved or m in (0, 6)


def test_solve_mod_one_full_system(integer):
    """Over all eight blades modulo a prime: X with wA X = wY, and X = inv(wA) wY."""
    _, module = integer
    wA = make(module, {0: 2, 1: -3, 2: 5, 3: 1, 4: 4, 5: -1, 6: 2, 7: 3})
    wY = make(module, {0: 1, 3: 7, 6: -2})
    m = 101
    ids = list(range(8))
    X = module.solve_mod(wA, wY, ids, ids, m)
    assert_same(module.gp_mod(wA, X, m), module.reduce(wY, m).to_dict())
    assert_same(X, module.gp_mod(module.inv(wA, m), wY, m).to_dict())


def test_solve_mod_arguments(integer):
    config, module = integer
    x = make(module, {0: 3})
    y = make(module, {0: 1})
    assert_same(module.solve_mod(wA=x, wY=y, col_ids=[0], row_ids=[0], modulus=7), {0: -2})
    assert_refused(lambda: module.solve_mod(x, y, [0], [0], mod=7), "solve_mod")
    assert_refused(lambda: module.solve_mod(x, y, [0], [0]), "solve_mod")
    for bad in (-1, 2**32, 7.0, None):
        assert_refused(lambda: module.solve_mod(x, y, [0], [0], bad), "solve_mod")
    for bad_ids in ([-1], [2**32], None, "0"):
        assert_refused(lambda: module.solve_mod(x, y, bad_ids, [0], 7), "solve_mod")
    for operand in ("wA", "wY"):
        args = {"wA": x, "wY": y, "col_ids": [0], "row_ids": [0], "modulus": 7}
        args[operand] = make(module, {0: 1, config.size: 1})
        with pytest.raises(RuntimeError) as info:
            module.solve_mod(**args)
        assert str(info.value) == "solve_mod: blade id outside the algebra"
