"""The integer module's modular arithmetic: reduce, gp_mod, op_mod, ip_mod."""
import random

import pytest

from conftest import load, modules_where
from ga_api import assert_refused
from ga_model import INT64_MAX, INT64_MIN, Model, assert_same, make
from solver_model import gp_mod as closed_form_gp_mod, half_range

INTEGER = modules_where(lambda c: c.integer)
M32 = 2**32 - 1


@pytest.fixture(params=INTEGER)
def integer(request):
    return request.param, load(request.param)


@pytest.mark.parametrize("c,m,expected", [
    (7, 4, -1), (-7, 4, 1), (2, 4, 2), (-2, 4, 2), (6, 4, 2), (3, 5, -2), (-3, 5, 2), (5, 5, 0),
    (1, 2, 1), (-1, 2, 1), (3, 2, 1), (4, 2, 0),          # H(2) = {0, 1}
    (9, 1, 0), (-9, 1, 0), (INT64_MIN, 1, 0),
    (-9, 0, -9), (INT64_MIN, 0, INT64_MIN), (INT64_MAX, 0, INT64_MAX),
    (INT64_MIN, 7, -1), (INT64_MAX, 7, 0), (INT64_MIN, 2, 0), (INT64_MAX, 2, 1),
    (M32 // 2, M32, M32 // 2), (M32 // 2 + 1, M32, -(M32 // 2)), (-(M32 // 2), M32, -(M32 // 2)),
    (INT64_MIN, M32, half_range(INT64_MIN, M32)), (INT64_MAX, M32, half_range(INT64_MAX, M32)),
    (2**31, 2**32 - 2, -(2**31 - 2)), (-(2**31 - 1), 2**32 - 2, 2**31 - 1),  # -m/2 maps to m/2
])
def test_reduce_single_coefficients(integer, c, m, expected):
    _, module = integer
    assert half_range(c, m) == expected  # the model agrees with the worked values
    result = module.reduce(make(module, {5: c}), m)
    assert_same(result, {5: expected} if expected else {})


@pytest.mark.parametrize("m", [1, 2, 3, 4, 5, 6, 7, 10, 97, 2**31, M32])
def test_reduce_against_the_model(integer, m):
    _, module = integer
    rng = random.Random(m)
    coefficients = [0, 1, -1, m // 2, -(m // 2), m // 2 + 1, -(m // 2) - 1, INT64_MIN, INT64_MAX]
    for _ in range(20):
        coefficients.append(rng.randint(INT64_MIN, INT64_MAX))
        coefficients.append(rng.randint(-3 * m, 3 * m))
    for start in range(0, len(coefficients), 8):
        a = {blade: c for blade, c in enumerate(coefficients[start:start + 8])}
        expected = {k: half_range(v, m) for k, v in a.items() if half_range(v, m) != 0}
        assert_same(module.reduce(make(module, a), m), expected)
        # Idempotent: reducing a reduced multivector changes nothing.
        assert_same(module.reduce(make(module, expected), m), expected)


def test_reduce_examples(integer):
    _, module = integer
    a = make(module, {1: 7, 2: 4, 3: -3})
    assert_same(module.reduce(a, 4), {1: -1, 3: 1})
    assert_same(module.reduce(a, 1), {})
    assert_same(module.reduce(make(module, {0: 0, 1: 7, 2: 0}), 0), {1: 7})
    assert_same(module.reduce(module.DynMV(), 5), {})
    # Ids outside the algebra are reduced like any other entry.
    assert_same(module.reduce(make(module, {8: 9, 2**32 - 1: 10}), 4), {8: 1, 2**32 - 1: 2})
    assert_same(a, {1: 7, 2: 4, 3: -3})


@pytest.mark.parametrize("a,b,m,expected", [
    ({1: 3}, {1: 5}, 7, {0: 1}),           # e1 e1 = +1, 15 reduces to 1
    ({2: 1}, {1: 1}, 5, {3: -1}),          # e2 e1 = -e12
    ({2: 1}, {1: 1}, 2, {3: 1}),           # -1 reduces to 1 in H(2)
    ({0: 2}, {0: 3}, 6, {}),               # 6 reduces to 0
    ({0: 3}, {0: 100}, 7, {0: -1}),        # b is used as stored: 300 = -1 mod 7
    ({1: 1, 2: 1}, {1: 1, 2: 1}, 1, {}),
    ({}, {1: 4}, 5, {}),
    ({1: 4}, {}, 0, {}),
    ({1: 2, 2: 3}, {1: 4, 2: 5}, 0, {0: 23, 3: -2}),  # m = 0: the plain product
])
def test_gp_mod_examples(integer, a, b, m, expected):
    _, module = integer
    assert_same(module.gp_mod(make(module, a), make(module, b), m), expected)


@pytest.mark.parametrize("m", [0, 1, 2, 3, 4, 7, 12, 2**16 + 1, M32])
@pytest.mark.parametrize("values", ["small", "wide", "extreme"])
def test_gp_mod_closed_form(integer, m, values):
    """Sum of the signed products per blade, then reduced (wrapped for m = 0)."""
    config, module = integer
    model = Model.of(config)
    rng = random.Random(f"{m}-{values}")
    pool = {
        "small": lambda: rng.randint(-9, 9),
        "wide": lambda: rng.randint(-2**31, 2**31),
        "extreme": lambda: rng.choice([INT64_MIN, INT64_MAX, INT64_MIN + 1, rng.randint(INT64_MIN, INT64_MAX)]),
    }[values]
    for _ in range(25):
        a = {blade: pool() for blade in rng.sample(range(8), rng.randint(1, 8))}
        b = {blade: pool() for blade in rng.sample(range(8), rng.randint(1, 8))}
        result = module.gp_mod(make(module, a), make(module, b), m)
        assert_same(result, closed_form_gp_mod(model, a, b, m))
        if m == 0:
            assert_same(result, model.prune(module.gp(make(module, a), make(module, b)).to_dict()))


def test_gp_mod_reduces_each_running_sum(integer):
    """The sum of two reduced terms is reduced again: 3 + 3 = 6 = -1 mod 7."""
    _, module = integer
    a = make(module, {1: 3, 2: 3})
    b = make(module, {1: 1, 2: 1})   # e1 e1 + e2 e2 = 2 on the scalar; e1 e2 + e2 e1 = 0
    assert_same(module.gp_mod(a, b, 7), {0: -1})


@pytest.mark.parametrize("name,plain", [("op_mod", "op"), ("ip_mod", "ip")])
def test_op_mod_and_ip_mod_ignore_the_modulus(integer, name, plain):
    config, module = integer
    rng = random.Random(name)
    f, g = getattr(module, name), getattr(module, plain)
    for _ in range(10):
        a = make(module, {k: rng.randint(-50, 50) for k in rng.sample(range(8), 4)})
        b = make(module, {k: rng.randint(-50, 50) for k in rng.sample(range(8), 4)})
        expected = g(a, b).to_dict()
        for m in (0, 1, 5, M32):
            assert_same(f(a, b, m), expected)
    assert_same(f(module.DynMV(), make(module, {1: 3}), 7), {})


@pytest.mark.parametrize("name", ["gp_mod", "op_mod", "ip_mod"])
def test_modulus_argument_refused(integer, name):
    _, module = integer
    f = getattr(module, name)
    a = make(module, {1: 1})
    for bad in (-1, -3, 2**32, 2.0, 7.5, None, "7"):
        assert_refused(lambda: f(a, a, bad), name)
    assert_refused(lambda: f(a, a), name)
    assert_refused(lambda: module.reduce(a, -1), "reduce")
    assert_refused(lambda: module.reduce(a, 2**32), "reduce")
    assert_refused(lambda: module.reduce(a, 4.0), "reduce")
    assert_refused(lambda: module.reduce(None, 4), "reduce")


def test_keywords(integer):
    _, module = integer
    a, b = make(module, {1: 3}), make(module, {1: 5})
    assert_same(module.gp_mod(b=b, a=a, mod=7), {0: 1})
    assert_same(module.op_mod(a=a, b=b, mod=7), {})
    assert_same(module.ip_mod(mod=7, a=a, b=b), {0: 15})
    assert_same(module.reduce(mod=4, a=make(module, {1: 7})), {1: -1})
    assert_refused(lambda: module.reduce(a=a, modulus=4), "reduce")
