"""Queries: scalar, magnitude_sq, magnitude, is_zero, is_scalar, is_grade, sp."""
import math
import random

import pytest

from conftest import BY_NAME, load, modules_where
from ga_model import INT64_MAX, Model, assert_same, canonical, make, random_mv


def same_number(observed, expected):
    return canonical(observed) == canonical(expected)


# -- scalar ---------------------------------------------------------------------------------

def test_scalar(algebra):
    config, module = algebra
    x = module.DynMV()
    assert same_number(module.scalar(x), config.coefficient(0))
    x.set(0, config.coefficient(0))
    assert same_number(module.scalar(x), config.coefficient(0))
    assert x.blade_count() == 1
    x.set(0, config.coefficient(-2) if config.integer else -2.5)
    x.set(1, config.coefficient(7))
    assert same_number(module.scalar(x), config.coefficient(-2) if config.integer else -2.5)


@pytest.mark.parametrize("config", modules_where(lambda c: not c.integer))
def test_scalar_returns_small_and_special_values_as_stored(config):
    module = load(config)
    for value in (1e-15, -0.0, math.nan, -math.inf):
        assert same_number(module.scalar(make(module, {0: value})), value)


# -- magnitude_sq and magnitude --------------------------------------------------------------

def test_magnitude_hand_worked(algebra):
    config, module = algebra
    x = make(module, {1: config.coefficient(3), 2: config.coefficient(4)})
    assert same_number(module.magnitude_sq(x), config.coefficient(25))
    assert same_number(module.magnitude(x), 5.0)
    assert same_number(module.magnitude_sq(module.DynMV()), config.coefficient(0))
    assert same_number(module.magnitude(module.DynMV()), 0.0)


def test_magnitude_has_no_metric_sign(algebra):
    config, module = algebra
    x = make(module, {config.size - 1: config.coefficient(2), 1 << (config.dim - 1): config.coefficient(1)})
    assert same_number(module.magnitude_sq(x), config.coefficient(5))


def test_magnitude_counts_every_stored_entry(algebra):
    """Entries within the precision and ids outside the algebra take part."""
    config, module = algebra
    x = make(module, {0: config.coefficient(0), 1: config.coefficient(2), config.size: config.coefficient(3),
                      2**32 - 1: config.coefficient(1)})
    assert same_number(module.magnitude_sq(x), config.coefficient(14))
    if not config.integer:
        assert module.magnitude_sq(make(module, {1: 1e-7})) == math.fma(1e-7, 1e-7, 0.0)


@pytest.mark.parametrize("config", modules_where(lambda c: not c.integer))
def test_magnitude_sums_with_fma_in_ascending_id(config):
    module, model = load(config), Model.of(config)
    differs = False
    for seed in range(10):
        a = random_mv(config, random.Random(seed), 16, "spread")
        expected = model.magnitude_sq(a)
        plain = 0.0
        for _, c in sorted(a.items()):
            plain = plain + c * c
        differs |= plain != expected
        x = make(module, a)
        assert same_number(module.magnitude_sq(x), expected)
        assert same_number(module.magnitude(x), math.sqrt(expected))
    assert differs, "the operands do not tell fma from a plain sum"


@pytest.mark.parametrize("coeffs,magnitude", [
    ({1: 1, 2: 2}, 2.0),                     # sqrt(5) truncated
    ({1: 3}, 3.0),
    ({0: 1, 1: 1}, 1.0),
    ({1: 99, 2: 20}, 101.0),                 # 9801 + 400 = 10201 = 101**2
    # 2**60 - 1 becomes 2**60 as a double, so the root is 2**30, not 2**30 - 1
    ({1: 2**30 - 1, 2: 46339, 4: 425, 7: 10}, 2.0**30),
])
@pytest.mark.parametrize("config", modules_where(lambda c: c.integer))
def test_integer_magnitude_is_truncated_root(config, coeffs, magnitude):
    module, model = load(config), Model.of(config)
    assert model.magnitude(coeffs) == magnitude
    x = make(module, coeffs)
    result = module.magnitude(x)
    assert type(result) is float and result == magnitude
    assert module.magnitude_sq(x) == sum(c * c for c in coeffs.values())
    assert type(module.magnitude_sq(x)) is int


@pytest.mark.parametrize("config", modules_where(lambda c: c.integer))
def test_integer_magnitude_overflow_wraps(config):
    module, model = load(config), Model.of(config)
    a = {1: 3037000500}  # its square exceeds the int64 range
    x = make(module, a)
    assert module.magnitude_sq(x) == model.magnitude_sq(a) < 0
    assert type(module.magnitude(x)) is float  # whatever its value, it must not fail
    b = {1: 1 << 31, 2: 1 << 31, 3: 1 << 31, 4: 1 << 31}  # 2**64 wraps to 0
    assert module.magnitude_sq(make(module, b)) == 0
    assert module.magnitude(make(module, b)) == 0.0


# -- is_zero, is_scalar, is_grade -------------------------------------------------------------

REAL_PREDICATES = [
    ("is_zero", {3: 1e-12}, None, True),
    ("is_zero", {3: -1e-12, 0: 0.0}, None, True),
    ("is_zero", {3: 2e-12}, None, False),
    ("is_zero", {3: math.nan}, None, False),
    ("is_zero", {}, None, True),
    ("is_zero", {2**32 - 1: 1.0}, None, False),
    ("is_scalar", {0: 5.0, 3: 1e-13}, None, True),
    ("is_scalar", {0: 5.0, 3: 2e-12}, None, False),
    ("is_scalar", {0: math.nan}, None, True),
    ("is_scalar", {}, None, True),
    ("is_scalar", {1: math.nan}, None, False),
    ("is_grade", {3: 1.0, 5: 1e-13}, 2, True),
    ("is_grade", {3: 1.0, 5: 1e-13}, 1, False),
    ("is_grade", {3: 1.0, 2: 1.0}, 2, False),
    ("is_grade", {}, 7, True),
    ("is_grade", {}, 2**32 - 1, True),
    ("is_grade", {1: 1e-12}, 0, True),
    ("is_grade", {0: 2.0}, 0, True),
    ("is_grade", {0: 2.0, 1: 0.0}, 0, True),
    ("is_grade", {2**32 - 1: 1.0}, 32, True),
    ("is_grade", {5: math.nan}, 2, True),
    ("is_grade", {5: math.nan}, 1, False),
]


@pytest.mark.parametrize("function,coeffs,grade,expected", REAL_PREDICATES)
@pytest.mark.parametrize("config", modules_where(lambda c: not c.integer))
def test_predicates(config, function, coeffs, grade, expected):
    module = load(config)
    args = [make(module, coeffs)] + ([] if grade is None else [grade])
    assert getattr(module, function)(*args) is expected


INTEGER_PREDICATES = [
    ("is_zero", {3: 0, 0: 0}, None, True),
    ("is_zero", {3: -1}, None, False),
    ("is_scalar", {0: 4, 1: 0}, None, True),
    ("is_scalar", {0: 4, 1: 1}, None, False),
    ("is_grade", {3: 1, 5: 0, 1: 0}, 2, True),
    ("is_grade", {3: 1, 1: 1}, 2, False),
    ("is_grade", {7: 1}, 3, True),
]


@pytest.mark.parametrize("function,coeffs,grade,expected", INTEGER_PREDICATES)
@pytest.mark.parametrize("config", modules_where(lambda c: c.integer))
def test_integer_predicates(config, function, coeffs, grade, expected):
    module = load(config)
    args = [make(module, coeffs)] + ([] if grade is None else [grade])
    assert getattr(module, function)(*args) is expected


def test_is_grade_of_every_grade(algebra):
    config, module = algebra
    model = Model.of(config)
    a = random_mv(config, random.Random(3), 3)
    x = make(module, a)
    for k in range(config.dim + 2):
        assert module.is_grade(x, k) is model.is_grade(a, k)
        part = module.grade_proj(x, k)
        assert module.is_grade(part, k) is True


# -- sp --------------------------------------------------------------------------------------

@pytest.mark.parametrize("name,a,b,expected", [
    ("galg_g31_real", {8: 1.0}, {8: 1.0}, -1.0),
    ("galg_g31_real", {3: 2.0}, {3: 5.0}, -10.0),
    ("galg_g31_real", {9: 2.0}, {9: 5.0}, 10.0),
    ("galg_g31_real", {11: 1.0, 15: 1.0}, {11: 3.0, 15: 1.0}, 3.0 - 1.0),
    ("galg_g41_real", {16: 2.0, 17: 3.0}, {16: 1.0, 17: 1.0}, -2.0 + 3.0),
    ("galg_g30_real", {1: 2.0}, {2: 3.0}, 0.0),
    ("galg_g30_real", {0: 1.0, 1: 1.0}, {0: 1.0, 1: 1.0}, 2.0),
    ("galg_g30_real", {3: 1.0, 7: 2.0}, {3: 1.0, 7: 1.0}, -3.0),
    ("galg_g30_integer", {3: 2, 5: 1, 1: 4}, {3: 3, 5: 1, 1: 1}, -6 - 1 + 4),
    ("galg_g30_integer", {1: 2}, {}, 0),
])
def test_sp_hand_worked(name, a, b, expected):
    if name not in BY_NAME:
        pytest.skip(f"{name} not under test")
    config = BY_NAME[name]
    module = load(config)
    assert Model.of(config).sp(a, b) == expected
    assert same_number(module.sp(make(module, a), make(module, b)), expected)


def test_sp_is_the_scalar_part_of_gp(algebra):
    config, module = algebra
    rng = random.Random(5)
    for _ in range(5):
        a = make(module, random_mv(config, rng, 12))
        b = make(module, random_mv(config, rng, 12))
        assert same_number(module.sp(a, b), module.scalar(module.gp(a, b)))
        assert same_number(module.sp(a, a), module.scalar(module.gp_rev(a, False, a, False)))


@pytest.mark.parametrize("config", modules_where(lambda c: not c.integer))
def test_sp_sums_with_fma_in_ascending_id(config):
    module, model = load(config), Model.of(config)
    rng = random.Random(6)
    for _ in range(10):
        a = random_mv(config, rng, 16, "spread")
        b = {k: v * rng.uniform(0.5, 3.0) for k, v in a.items()}
        b.update(random_mv(config, rng, 4, "spread"))
        assert same_number(module.sp(make(module, a), make(module, b)), model.sp(a, b))


def test_sp_sign_reads_the_blade_bits_of_the_algebra(algebra):
    """For an id outside the algebra only its low Dim bits give the grade."""
    config, module = algebra
    outside = 3 << config.dim  # two bits above the algebra: grade 0 within it
    x = make(module, {outside: config.coefficient(2), outside | 3: config.coefficient(1)})
    assert same_number(module.sp(x, x), config.coefficient(4 - 1))


def test_sp_has_no_precision_test(algebra):
    config, module = algebra
    if config.integer:
        x = make(module, {1: 0, 2: 3})
        assert module.sp(x, x) == 9
        return
    x = make(module, {1: 1e-7, 3: 1e-8})
    assert module.sp(x, x) == math.fma(-1e-8, 1e-8, math.fma(1e-7, 1e-7, 0.0))


@pytest.mark.parametrize("config", modules_where(lambda c: c.integer))
def test_integer_sp_wraps(config):
    module, model = load(config), Model.of(config)
    for a, b in [({1: 1 << 62, 2: 1 << 62}, {1: 1, 2: 1}),
                 ({3: INT64_MAX}, {3: -1}),
                 ({3: 1 << 32}, {3: 1 << 31})]:
        observed = module.sp(make(module, a), make(module, b))
        assert type(observed) is int and observed == model.sp(a, b)


def test_result_types(algebra):
    config, module = algebra
    x = make(module, {0: config.coefficient(2), 1: config.coefficient(1)})
    coefficient = int if config.integer else float
    assert type(module.scalar(x)) is coefficient
    assert type(module.magnitude_sq(x)) is coefficient
    assert type(module.sp(x, x)) is coefficient
    assert type(module.magnitude(x)) is float
    for predicate in (module.is_zero(x), module.is_scalar(x), module.is_grade(x, 1)):
        assert type(predicate) is bool


def test_queries_leave_their_argument_unchanged(algebra):
    config, module = algebra
    a = {0: config.coefficient(0), 3: config.coefficient(2), config.size: config.coefficient(1)}
    x = make(module, a)
    module.scalar(x), module.magnitude_sq(x), module.magnitude(x), module.is_zero(x)
    module.is_scalar(x), module.is_grade(x, 2), module.sp(x, x)
    assert_same(x, a)
