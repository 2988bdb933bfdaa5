"""Blade algorithms: blade inverse and pseudo-inverse, factorisation, join,
meet, versor factorisation, projection and rejection.

Hand-worked values and every error text, then a comparison with the
step-by-step model of blade_model.py on random blades, then properties that
must hold whatever the rounding."""
import math

import pytest

from blade_model import (
    FB_200, FB_208, FB_413, FB_481, FV_729, FV_798, FV_829, INV_70, INV_79, JOIN_554, JOIN_624, MEET_682,
    PINV_130, PINV_139, PR_999, PR_1025, PR_1035, PR_1069, PU_910, RJ_1171, RJ_1203, BladeModel,
    ModelError, assert_result, convert, lines, observed)
from conftest import ACTIVE, BY_NAME, load, modules_where
from ga_api import assert_refused
from ga_model import assert_same, make

def mv(module, config, coeffs):
    return make(module, {k: convert(config, v) for k, v in coeffs.items()})


ALL = lambda c: True  # noqa: E731
DIM3 = lambda c: c.dim >= 3  # noqa: E731
REAL = lambda c: not c.integer  # noqa: E731


# (module filter, function, operands as dicts, keyword arguments, expected).
# A list operand is a DynMV sequence. The expected value is a dict (one
# DynMV), a list of them, a tuple (scale, factors), or an error text.
CASES = [
    # blade inverse: a scalar operand gives no inner-product term
    (REAL, "blade_inverse", [{1: 2}], {}, {1: 0.5}),
    (ALL, "blade_inverse", [{3: 1}], {}, {3: -1}),
    (ALL, "blade_inverse", [{0: 1, 1: 1}], {}, {0: 1, 1: 1}),
    (REAL, "blade_inverse", [{3: 2}], {}, {3: -0.5}),
    (ALL, "blade_inverse", [{0: 1}], {}, lines(INV_70, INV_79)),
    (ALL, "blade_inverse", [{}], {}, lines(INV_70, INV_79)),
    (REAL, "blade_inverse", [{1: 1e-7, 2: 1e-7}], {}, lines(INV_70, INV_79)),
    (REAL, "blade_pseudo_inverse", [{1: 2}], {}, {1: 0.5}),
    (ALL, "blade_pseudo_inverse", [{0: 3}], {}, lines(PINV_130, PINV_139)),
    (ALL, "blade_pseudo_inverse", [{}], {}, lines(PINV_130, PINV_139)),
    # blade factorisation
    (REAL, "blade_factorize", [{1: 3, 2: 4}], {}, [{1: 0.6, 2: 0.8}]),
    (ALL, "blade_factorize", [{3: 1}], {}, [{2: 1}, {1: -1}]),
    (ALL, "blade_factorize", [{3: 2}], {}, [{2: 1}, {1: -1}]),
    (ALL, "blade_factorize", [{0: 5}], {}, lines(FB_208, FB_481)),
    (ALL, "blade_factorize", [{}], {}, lines(FB_208, FB_481)),
    (ALL, "blade_factorize", [{1: 1, 3: 1}], {}, lines(FB_200, FB_481)),
    (ALL, "blade_factorize", [{0: 5, 1: 1}], {}, lines(FB_200, FB_481)),
    (REAL, "blade_factorize", [{0: 5, 1: 1e-13}], {}, lines(FB_208, FB_481)),
    (REAL, "blade_factorize", [{3: 1, 1: 1e-13}], {}, [{2: 1}, {1: -1}]),  # e1 . 1e-13 e1 is dropped
    (REAL, "blade_factorize", [{1: 1, 2: 1e-13}], {}, [{1: 1, 2: 1e-13}]),  # factors keep negligible entries
    (ALL, "blade_factorize", [{1: 0}], {}, lines(FB_208, FB_481)),
    # join: the grade is read from the lowest significant id; ties keep the first operand
    (ALL, "join", [{1: 1}, {2: 1}], {}, {3: 1}),
    (ALL, "join", [{1: 1}, {1: 1}], {}, {1: 1}),
    (REAL, "join", [{1: 3}, {2: 1}], {}, {3: 1}),
    (ALL, "join", [{3: 1}, {1: 1}], {}, {3: 1}),
    (ALL, "join", [{1: 1}, {3: 1}], {}, {3: 1}),
    (DIM3, "join", [{3: 1}, {6: 1}], {}, {7: 1}),
    (DIM3, "join", [{6: 1}, {3: 1}], {}, {7: -1}),
    (ALL, "join", [{0: 5, 1: 1}, {2: 1}], {}, {2: 1}),
    (ALL, "join", [{0: 2}, {1: 1}], {}, {1: 1}),
    (ALL, "join", [{1: 1}, {0: 3}], {}, {1: 1}),
    (ALL, "join", [{0: 2}, {0: 3}], {}, {0: 1}),
    (ALL, "join", [{1: 1}, {}], {}, {1: 1}),
    (ALL, "join", [{}, {}], {}, lines(JOIN_554, JOIN_624)),
    (ALL, "join", [{2: 1}, {1: 1, 3: 1}], {}, lines(FB_200, FB_481, JOIN_624)),
    (ALL, "join", [{2: 1, 3: 1}, {1: 1}], {}, {3: -1}),  # grade 1 from e2; never checked for e12
    # meet: the dual map D is applied three times and never inverted
    (ALL, "meet", [{1: 1}, {1: 1}], {}, "D(D(e1))"),
    (ALL, "meet", [{}, {}], {}, lines(JOIN_554, JOIN_624, MEET_682)),
    (ALL, "meet", [{1: 1, 3: 1}, {2: 1}], {}, "model"),
    # versor factorisation
    (ALL, "blade_factorize_versor", [{1: 1}], {}, ({0: 1}, [{1: 1}])),
    (ALL, "blade_factorize_versor", [{3: 2}], {}, ({0: 2}, [{2: 1}, {1: 1}])),
    (ALL, "blade_factorize_versor", [{3: 2}], {"max_iterations": 2}, lines(FV_729, FV_829)),
    (ALL, "blade_factorize_versor", [{3: 2}], {"max_iterations": 3}, ({0: 2}, [{2: 1}, {1: 1}])),
    (ALL, "blade_factorize_versor", [{0: 5}], {"max_iterations": 0}, lines(FV_729, FV_829)),
    (ALL, "blade_factorize_versor", [{}], {"max_iterations": 0}, lines(FV_729, FV_829)),
    (ALL, "blade_factorize_versor", [{0: 5}], {"max_iterations": 1}, ({0: 5}, [])),
    (ALL, "blade_factorize_versor", [{}], {}, ({0: 1}, [])),
    (ALL, "blade_factorize_versor", [{}], {"max_iterations": 1}, ({0: 1}, [])),
    (ALL, "blade_factorize_versor", [{0: 0}], {}, ({0: 1}, [])),
    (REAL, "blade_factorize_versor", [{0: 1, 1: 1e-8}], {}, ({0: 1}, [])),
    (REAL, "blade_factorize_versor", [{0: 1, 1: 1e-8}], {"max_iterations": 1}, lines(FV_729, FV_829)),
    (REAL, "blade_factorize_versor", [{0: 1, 1: 1e-8}], {"max_iterations": 2}, ({0: 1}, [])),
    (REAL, "blade_factorize_versor", [{0: 1e-13, 1: 2}], {}, ({0: 2}, [{1: 1}])),  # 1e-13 e1 dropped
    (REAL, "blade_factorize_versor", [{0: 1e-13}], {}, ({0: 1}, [])),
    (ALL, "blade_factorize_versor", [{0: -3}], {}, ({0: -3}, [])),
    (REAL, "blade_factorize_versor", [{0: -3, 1: 1e-13}], {}, ({0: -3}, [])),
    (ALL, "blade_factorize_versor", [{1: 3}], {"eps": 2.0}, lines(FV_798, FV_829)),
    (ALL, "blade_factorize_versor", [{1: 2}], {"max_iterations": -1}, ({0: 2}, [{1: 1}])),
    (DIM3, "blade_factorize_versor", [{1: 1, 6: 1}], {}, lines(FV_729, FV_829)),
    (DIM3, "blade_factorize_versor", [{1: 1, 6: 1}], {"max_iterations": -1}, lines(FV_729, FV_829)),
    (ALL, "blade_factorize_versor", [{0: 5, 1: 1, 3: 1}], {}, "model"),
    # projection and rejection
    (DIM3, "blade_project", [{1: 1, 4: 1}, {3: 1}], {}, {1: 1}),
    (DIM3, "blade_reject", [{1: 1, 4: 1}, {3: 1}], {}, {4: 1}),
    (DIM3, "blade_project_vec", [[{1: 1, 4: 1}], {3: 1}], {}, [{1: 1}]),
    (DIM3, "blade_reject_vec", [[{1: 1, 4: 1}], {3: 1}], {}, [{1: 0, 4: 1}]),
    (ALL, "blade_reject_vec", [[{1: 1}], {3: 1}], {}, [{1: 0}]),
    (ALL, "blade_project", [{1: 2}, {1: 1}], {}, {1: 2}),
    (ALL, "blade_project", [{0: 7}, {}], {}, {}),
    (REAL, "blade_project", [{0: 7}, {1: 1e-13}], {}, {}),
    (ALL, "blade_project", [{1: 1, 0: 1}, {3: 1}], {}, lines(PR_1025, PR_1035)),
    (ALL, "blade_project", [{3: 1}, {1: 1}], {}, lines(PR_1025, PR_1035)),
    (ALL, "blade_project", [{1: 1}, {1: 1, 3: 1}], {}, lines(PR_999, PR_1035)),
    (ALL, "blade_reject", [{1: 1}, {1: 1, 3: 1}], {}, lines(PR_999, PR_1035, RJ_1171)),
    (ALL, "blade_reject_vec", [[{1: 1}], {1: 1, 3: 1}], {}, lines(PR_999, PR_1035, RJ_1171, RJ_1203)),
    (ALL, "blade_project_vec", [[{1: 1}, {0: 1}], {1: 1}], {}, lines(PR_1025, PR_1035, PR_1069)),
    (ALL, "blade_project", [{}, {0: 1}], {}, lines(PINV_130, PINV_139, PU_910, PR_1035)),
    (ALL, "blade_project_vec", [[], {1: 1}], {}, []),
    (ALL, "blade_reject_vec", [[], {1: 1}], {}, []),
    (ALL, "blade_project_vec", [[{1: 1}, {2: 3}], {1: 2}], {}, "model"),
]


def _case_id(case):
    return f"{case[1]}-{case[2]}-{case[3]}".replace(" ", "")


def check_against(config, module, model, name, args, plain, kwargs, expected,
                  ask_model_for_failures=True):
    """The module's call on args gives `expected` (a result, or the text of its
    RuntimeError), and so does the model's on the plain operands."""
    if isinstance(expected, str):
        with pytest.raises(RuntimeError) as info:
            getattr(module, name)(*args, **kwargs)
        assert str(info.value) == expected
        if ask_model_for_failures:
            with pytest.raises(ModelError) as info:
                model.call(name, *plain, **kwargs)
            assert str(info.value) == expected
        return
    result = getattr(module, name)(*args, **kwargs)
    assert_result(config, result, expected)
    assert_result(config, result, model.call(name, *plain, **kwargs))  # the model agrees


@pytest.mark.parametrize("case", CASES, ids=[_case_id(c) for c in CASES])
def test_worked_cases(algebra, case):
    config, module = algebra
    where, name, operands, kwargs, expected = case
    if not where(config):
        pytest.skip("needs another algebra")
    args = [[mv(module, config, x) for x in op] if isinstance(op, list) else mv(module, config, op)
            for op in operands]
    model = BladeModel.of(config)
    plain = [[{k: convert(config, v) for k, v in x.items()} for x in op] if isinstance(op, list)
             else {k: convert(config, v) for k, v in op.items()} for op in operands]
    if expected == "model":
        try:
            expected = model.call(name, *plain, **kwargs)
        except ModelError as e:
            expected = str(e)
    elif expected == "D(D(e1))":
        expected = model.prune(model.divided(model.dual_map(model.dual_map(plain[0])), 1))
    # With max_iterations < 0 the model would run the 2^32 - 1 passes.
    check_against(config, module, model, name, args, plain, kwargs, expected,
                  ask_model_for_failures=kwargs.get("max_iterations", 0) >= 0)


# -- the integer module: truncating division, exact tests ----------------------------

INTEGER_CASES = [
    ("blade_inverse", [{1: 2}], {}, {}),  # {e1: 0} pruned
    ("blade_inverse", [{1: 1}], {}, {1: 1}),
    ("blade_inverse", [{1: 1, 2: 1}], {}, {}),  # 1/2 truncates to 0
    ("blade_inverse", [{1: -1}], {}, {1: -1}),
    ("blade_pseudo_inverse", [{3: 1}], {}, {3: -1}),
    ("blade_factorize", [{1: 2, 2: 1}], {}, [{1: 1, 2: 0}]),  # ||.|| = trunc(sqrt 5) = 2; zero stays stored
    ("blade_factorize", [{1: 3, 2: 4}], {}, [{1: 0, 2: 0}]),
    ("blade_factorize", [{3: 2}], {}, [{2: 1}, {1: -1}]),
    ("join", [{1: 2}, {2: 1}], {}, {3: 1}),
    ("join", [{1: 1, 2: 1}, {4: 1}], {}, {5: 1, 6: 1}),  # ||J|| = trunc(sqrt 2) = 1
    ("blade_factorize_versor", [{1: 2}], {}, ({0: 2}, [{1: 1}])),
    ("blade_factorize_versor", [{1: 2}], {"eps": 0.5}, ({0: 2}, [{1: 1}])),  # eps truncates to 0
    ("blade_factorize_versor", [{1: 2}], {"eps": 1.9}, lines(FV_798, FV_829)),  # eps 1, ||v|| = 1
    ("blade_factorize_versor", [{1: 2}], {"eps": -0.5}, ({0: 2}, [{1: 1}])),
    ("blade_factorize_versor", [{1: 2}], {"eps": 2.0}, ({0: 1}, [])),  # ||G|| = 2 <= 2: discarded
    # a factor of zero magnitude: 2(e1 + e2 + e3) normalises to 0 (sqrt 12 truncates to 3)
    ("blade_factorize_versor", [{1: 2, 2: 2, 4: 2}], {}, lines(FV_798, FV_829)),
    ("blade_factorize_versor", [{1: 2, 2: 2, 4: 2}], {"eps": -1.0},
     "Integer division by zero\n" + lines(FV_829)),
    ("blade_project", [{1: 1}, {1: 2}], {}, {}),  # N^-1 = {e1: 0}
    ("blade_reject", [{1: 1}, {1: 2}], {}, {1: 1}),
]


@pytest.mark.parametrize("config", modules_where(lambda c: c.integer))
@pytest.mark.parametrize("case", INTEGER_CASES, ids=[f"{c[0]}-{c[1]}-{c[2]}" for c in INTEGER_CASES])
def test_integer_cases(config, case):
    module = load(config)
    name, operands, kwargs, expected = case
    args = [make(module, op) for op in operands]
    model = BladeModel.of(config)
    check_against(config, module, model, name, args, operands, kwargs, expected)


# -- particular algebras --------------------------------------------------------------

def _g(name):
    return pytest.mark.skipif(name not in BY_NAME, reason=f"{name} not under test")


# (e2 + e4) / sqrt 2 divided once more by its norm (a sum of squares by fma from 0)
_HALF_ROOT = 1 / math.sqrt(2)
_RENORMALISED = _HALF_ROOT / math.sqrt(math.fma(_HALF_ROOT, _HALF_ROOT, math.fma(_HALF_ROOT, _HALF_ROOT, 0.0)))


@_g("galg_g31_real")
@pytest.mark.parametrize("name,operands,expected", [
    ("blade_factorize", [{9: 1}], [{8: 1}, {1: -1}]),  # e1e4 -> [e4, -e1]
    ("blade_inverse", [{1: 1, 8: 1}], lines(INV_70, INV_79)),  # 1 - 1 = 0 exactly
    ("blade_pseudo_inverse", [{1: 1, 8: 1}], {1: 0.5, 8: -0.5}),
    ("blade_project", [{1: 1}, {1: 1, 8: 1}], {1: 0.5, 8: -0.5}),  # pseudo-inverse of a null N
    ("meet", [{3: 1}, {5: 1}], {1: -1}),
    ("meet", [{3: 2}, {3: 2}], {3: -1}),  # D(D(A)) = -A here
    ("blade_inverse", [{8: 2}], {8: -0.5}),
    ("blade_factorize", [{1: 1, 8: 1}], [{1: 1 / math.sqrt(2), 8: 1 / math.sqrt(2)}]),
    ("blade_factorize", [{3: 1, 10: 1}], "model"),  # e12 + e24 = e2 ^ (e4 - e1)
    ("blade_factorize", [{9: 1, 12: 1}], "model"),  # null factor e1 + e3 ... paired with a basis vector
    ("blade_factorize_versor", [{0: 1, 9: 1}], "model"),
    ("blade_factorize_versor", [{9: 2}], ({0: 2}, [{8: 1}, {1: -1}])),
    # e1 ^ (e2 + e4): the first factor (e2 + e4)/sqrt 2 is null, so -e1 is used;
    # then only the null vector is left, and it is used
    ("blade_factorize", [{3: 1, 9: 1}], [{2: 1 / math.sqrt(2), 8: 1 / math.sqrt(2)}, {1: -1}]),
    ("blade_factorize_versor", [{3: 1, 9: 1}], ({0: 1}, [{1: -1}, {2: _RENORMALISED, 8: _RENORMALISED}])),
])
def test_g31(name, operands, expected):
    config = BY_NAME["galg_g31_real"]
    module = load(config)
    model = BladeModel.of(config)
    plain = [{k: float(v) for k, v in op.items()} for op in operands]
    if expected == "model":
        try:
            expected = model.call(name, *plain)
        except ModelError as e:
            expected = str(e)
    if isinstance(expected, str):
        with pytest.raises(RuntimeError) as info:
            getattr(module, name)(*[make(module, op) for op in plain])
        assert str(info.value) == expected
        return
    result = getattr(module, name)(*[make(module, op) for op in plain])
    assert_result(config, result, expected)
    assert_result(config, result, model.call(name, *plain))


@_g("galg_g30_real")
def test_meet_in_g30():
    config = BY_NAME["galg_g30_real"]
    module = load(config)
    assert_same(module.meet(make(module, {3: 1.0}), make(module, {5: 1.0})), {1: 1.0})
    assert_same(module.meet(make(module, {3: 3.0}), make(module, {3: 3.0})), {3: -1.0})
    # D is not dual: it keeps negligible coefficients, and is never inverted
    assert_same(module.meet(make(module, {1: 1.0, 2: 1e-13}), make(module, {3: 1.0})),
                BladeModel.of(config).meet({1: 1.0, 2: 1e-13}, {3: 1.0}))


@_g("galg_g20_real")
def test_null_space_step_without_rows():
    """Grade equal to Dim: the null-space matrix has no rows, so there is no
    pivot, g = 1 and f = e1."""
    module = load(BY_NAME["galg_g20_real"])
    factors = module.blade_factorize(make(module, {3: 1e-7}))
    assert [f.to_dict() for f in factors] == [{1: 1.0}, {2: 1.0}]


@_g("galg_g40_real")
def test_null_space_step_with_pivots():
    """1e-7 e12 in G(4,0): every contraction is negligible; pivots in columns
    3 and 4, g = 1, f = e1; the rest normalises to e2."""
    config = BY_NAME["galg_g40_real"]
    module = load(config)
    factors = module.blade_factorize(make(module, {3: 1e-7}))
    assert [f.to_dict() for f in factors] == [{1: 1.0}, {2: 1.0}]
    blade = {5: 1e-7, 6: 1e-7, 9: 2e-7, 10: 2e-7}  # 1e-7 (e1 + e2) ^ (e3 + 2 e4)
    got = observed(module.blade_factorize(make(module, blade)))
    assert got == BladeModel.of(config).factorize_blade(blade)


@pytest.mark.parametrize("config", modules_where(lambda c: c.dim >= 4 and not c.integer))
@pytest.mark.parametrize("coeffs", [{3: 1e-7, 12: 1e-7}, {12: 1e-7, 3: 2e-12}])
def test_null_space_without_free_column(config, coeffs):
    """Not a blade, and every contraction negligible: e_j ^ R has full rank,
    so every column gets a pivot and no factor vector exists."""
    module = load(config)
    with pytest.raises(RuntimeError) as info:
        module.blade_factorize(make(module, coeffs))
    assert str(info.value) == lines(FB_413, FB_481)
    with pytest.raises(RuntimeError) as info:
        module.join(make(module, {3: 1.0}), make(module, coeffs))  # equal grades: the second is factorised
    assert str(info.value) == lines(FB_413, FB_481, JOIN_624)


# -- arguments and results ---------------------------------------------------------------------

def test_versor_arguments(algebra):
    config, module = algebra
    cls = f"{config.name}.DynMV"
    v = make(module, {3: config.coefficient(2)})
    first = module.blade_factorize_versor(v)
    assert type(first) is tuple and len(first) == 2
    assert type(first[0]) is module.DynMV and type(first[1]) is list
    assert all(type(f) is module.DynMV for f in first[1])
    for again in (module.blade_factorize_versor(v, 1e-6, 64),
                  module.blade_factorize_versor(max_iterations=64, a=v),
                  module.blade_factorize_versor(v, eps=1e-6),
                  module.blade_factorize_versor(v, 0, 2**31 - 1),
                  module.blade_factorize_versor(v, False, -2**31),
                  module.blade_factorize_versor(v, 1e-6, True + 2)):
        assert observed(again) == observed(first)
    with pytest.raises(RuntimeError, match="line 729"):
        module.blade_factorize_versor(v, max_iterations=0)
    assert module.blade_factorize_versor.__doc__.startswith(
        f"blade_factorize_versor(a: {cls}, eps: typing.SupportsFloat | typing.SupportsIndex = 1e-06, "
        f"max_iterations: typing.SupportsInt | typing.SupportsIndex = 64) -> tuple[{cls}, list[{cls}]]\n")
    for bad in (2.0, "64", None, 2**31, -2**31 - 1):
        assert_refused(lambda: module.blade_factorize_versor(v, 1e-6, bad), "blade_factorize_versor")
    for bad in ("x", None, 1j):
        assert_refused(lambda: module.blade_factorize_versor(v, bad), "blade_factorize_versor")
    assert_refused(lambda: module.blade_factorize_versor(None), "blade_factorize_versor")


def test_sequence_arguments(algebra):
    config, module = algebra
    one = config.coefficient(1)
    n = make(module, {1: one})
    x, y = make(module, {1: one}), make(module, {2: one})
    expected = [{1: one}, {}]
    assert observed(module.blade_project_vec([x, y], n)) == expected
    assert observed(module.blade_project_vec((x, y), n)) == expected
    assert observed(module.blade_project_vec((e for e in (x, y)), n)) == expected
    assert observed(module.blade_reject_vec(vec_a=[x, y], n=n)) == [{1: config.coefficient(0)}, {2: one}]
    others = [c for c in ACTIVE if c.name != config.name]
    refused = [[x, None], [x, 5], None, x, iter([x])]
    if others:
        refused.append([load(others[0]).DynMV()])
    for name in ("blade_project_vec", "blade_reject_vec"):
        for bad in refused:
            assert_refused(lambda: getattr(module, name)(bad, n), name)
        assert_refused(lambda: getattr(module, name)([], None), name)


def test_results_are_new_objects(algebra):
    config, module = algebra
    blade = make(module, {3: config.coefficient(1)})
    first, second = module.blade_factorize(blade), module.blade_factorize(blade)
    assert all(a is not b for a in first for b in second)
    first[0].set(1, config.coefficient(7))
    assert observed(second) == [{2: config.coefficient(1)}, {1: config.coefficient(-1)}]
    scale, factors = module.blade_factorize_versor(blade)
    scale.set(0, config.coefficient(5))
    assert observed(module.blade_factorize_versor(blade)[0]) == {0: config.coefficient(1)}
    assert observed(blade) == {3: config.coefficient(1)}
