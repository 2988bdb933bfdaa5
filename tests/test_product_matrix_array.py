"""product_matrix_array_gp/ip/op (stacked product matrices) and the
involution diagonals product_matrix_rev and product_matrix_conj."""
import random

import numpy as np
import pytest

from conftest import load, modules_where
from ga_api import assert_refused
from ga_model import Model, make, random_mv
from matrix_model import assert_array_same, dtype_of, members, product_matrix

PRODUCTS = ["gp", "ip", "op"]
CONTEXTS = {
    "gp": "EvalProductMatrixArray_GP, line 661: Error evaluating product matrix from geometric product",
    "ip": "EvalProductMatrixArray_IP, line 781: Error evaluating product matrix from inner product",
    "op": "EvalProductMatrixArray_OP, line 900: Error evaluating product matrix from outer product",
}
INNER = "_EvalProductMatrix, line 342: Error evaluating product matrix"
EMPTY = "_EvalProductMatrix, line 331: List of multivectors is empty"
MISSING = "GetValue, line 266: Invalid blade index"


def stacked(config, product, pattern, elements, cols, rows, left_to_right):
    """Block i: the plain matrix of element i's values on the pattern's blades."""
    blocks = [product_matrix(config, product, [(b, e[b]) for b in sorted(pattern) if b in e], cols, rows,
                             left_to_right) for e in elements]
    if not members(config, cols) or not members(config, rows):
        return np.zeros((0, 0), dtype_of(config))
    return np.vstack(blocks)


@pytest.mark.parametrize("product", PRODUCTS)
@pytest.mark.parametrize("left_to_right", [True, False])
def test_stacked_matches_blocks(algebra, product, left_to_right):
    """Every element holds the first element's blades (and maybe more)."""
    config, module = algebra
    rng = random.Random(f"stacked-{config.name}-{product}-{left_to_right}")
    f = getattr(module, "product_matrix_array_" + product)
    for n in (1, 2, 5):
        pattern = random_mv(config, rng, rng.randint(0, 8))
        elements = [pattern] + [{**random_mv(config, rng, 4), **{b: config.coefficient(rng.randint(-4, 4))
                                                                   for b in pattern}} for _ in range(n - 1)]
        cols = rng.sample(range(config.size), min(config.size, 12))
        rows = rng.sample(range(config.size), min(config.size, 12))
        observed = f([make(module, e) for e in elements], cols, rows, left_to_right)
        assert_array_same(observed, stacked(config, product, pattern, elements, cols, rows, left_to_right))
        # Each block is the plain matrix of the element restricted to the pattern.
        R = len(members(config, rows))
        for i, e in enumerate(elements):
            mv = make(module, {b: e[b] for b in pattern})
            plain = getattr(module, "product_matrix_" + product)(mv, cols, rows, left_to_right)
            assert np.array_equal(observed[i * R:(i + 1) * R], plain)


@pytest.mark.parametrize("config", modules_where(lambda c: c.name == "galg_g31_real"))
def test_hand_worked(config):
    module = load(config)
    a0, a1 = make(module, {1: 2.0}), make(module, {1: 3.0})
    assert_array_same(module.product_matrix_array_gp([a0, a1], [2], [3]), np.array([[2.0], [3.0]]))
    assert_array_same(module.product_matrix_array_gp([a0, a1], [2], [3], False), np.array([[-2.0], [-3.0]]))
    b1 = make(module, {2: 3.0})
    assert_array_same(module.product_matrix_array_gp([a0, b1], [2], [0]), np.array([[0.0], [0.0]]))
    # A later element's blades beyond the pattern are ignored.
    c1 = make(module, {1: 3.0, 2: 9.0})
    assert_array_same(module.product_matrix_array_gp([a0, c1], [1, 2], [0, 3]),
                      np.array([[2.0, 0.0], [0.0, 2.0], [3.0, 0.0], [0.0, 3.0]]))
    # A first element without coefficients gives zeros, whatever the others hold.
    assert_array_same(module.product_matrix_array_op([module.DynMV(), c1, b1], [1, 2], [0, 3]),
                      np.zeros((6, 2)))


@pytest.mark.parametrize("product", PRODUCTS)
def test_missing_pattern_blade_fails_only_where_it_lands(algebra, product):
    config, module = algebra
    f = getattr(module, "product_matrix_array_" + product)
    a0 = make(module, {1: config.coefficient(2), 2: config.coefficient(1)})
    a1 = make(module, {2: config.coefficient(3)})  # lacks e1
    cols, rows = ([2], [3]) if product == "op" else ([3], [2])  # a product of e1 lands in the rows
    with pytest.raises(RuntimeError) as info:
        f([a0, a1], cols, rows)
    assert str(info.value) == "\n".join([MISSING, INNER, CONTEXTS[product]])
    # Nothing of e1 lands in the rows: no lookup, no failure.
    expected = stacked(config, product, {2: 0}, [{2: config.coefficient(1)}, {2: config.coefficient(3)}], [2], [0],
                       True)
    assert_array_same(f([a0, a1], [2], [0]), expected)


@pytest.mark.parametrize("product", PRODUCTS)
@pytest.mark.parametrize("cols,rows", [([1], [1]), ([], []), ([1], []), ([], [0])])
def test_empty_list_fails(algebra, product, cols, rows):
    _, module = algebra
    with pytest.raises(RuntimeError) as info:
        getattr(module, "product_matrix_array_" + product)([], cols, rows)
    assert str(info.value) == "\n".join([EMPTY, INNER, CONTEXTS[product]])


def test_empty_sets_give_shape_0_0(algebra):
    config, module = algebra
    a = make(module, {1: config.coefficient(1)})
    for product in PRODUCTS:
        f = getattr(module, "product_matrix_array_" + product)
        for cols, rows in (([], [1]), ([1], []), ([config.size], [0, 1])):
            assert_array_same(f([a, a], cols, rows), np.zeros((0, 0), dtype_of(config)))


def test_pattern_blades_outside_the_algebra_take_no_part(algebra):
    config, module = algebra
    one = config.coefficient(1)
    a0 = make(module, {1: one, config.size: one})
    a1 = make(module, {1: config.coefficient(2)})  # lacks the outside blade too
    expected = stacked(config, "gp", {1: 0}, [{1: one}, {1: config.coefficient(2)}], [0, 1], [0, 1], True)
    assert_array_same(module.product_matrix_array_gp([a0, a1], [0, 1], [0, 1]), expected)


def test_list_argument(algebra):
    config, module = algebra
    a = make(module, {1: config.coefficient(2)})
    expected = module.product_matrix_array_gp([a, a], [1], [0])
    assert_array_same(module.product_matrix_array_gp((x for x in [a, a]), [1], [0]), expected)
    assert_array_same(module.product_matrix_array_gp(mvs=(a, a), row_ids=[0], col_ids=[1]), expected)
    other = load_other(config)
    for bad in ([a, None], [a, 1], a, None, [a, other.DynMV() if other else None]):
        assert_refused(lambda: module.product_matrix_array_gp(bad, [1], [0]), "product_matrix_array_gp")


def load_other(config):
    """Another algebra module (its DynMV is refused); the module itself when
    no other is under test (then the check is only redundant)."""
    from conftest import ACTIVE
    others = [c for c in ACTIVE if c.name != config.name]
    return load(others[0]) if others else None


def test_diagonals(algebra):
    config, module = algebra
    model = Model.of(config)
    rng = random.Random(config.name)
    ids = rng.sample(range(config.size), min(config.size, 20)) + [0, 0, config.size]
    blades = members(config, ids)
    for name, sign in (("product_matrix_rev", model.reverse_sign), ("product_matrix_conj", model.conjugate_sign)):
        expected = np.diag([-1 if sign(b) else 1 for b in blades]).astype(dtype_of(config))
        assert_array_same(getattr(module, name)(ids), expected)
        assert_array_same(getattr(module, name)([]), np.zeros((0, 0), dtype_of(config)))
        assert_array_same(getattr(module, name)([config.size]), np.zeros((0, 0), dtype_of(config)))


@pytest.mark.parametrize("config", modules_where(lambda c: c.name == "galg_g31_real"))
def test_diagonals_hand_worked(config):
    module = load(config)
    assert_array_same(module.product_matrix_rev([15, 0, 1, 3, 7]), np.diag([1.0, 1.0, -1.0, -1.0, 1.0]))
    assert_array_same(module.product_matrix_conj([0, 1, 3, 8, 9, 15]), np.diag([1.0, 1.0, -1.0, -1.0, 1.0, -1.0]))


def test_diagonal_matrices_act_as_involutions(algebra):
    config, module = algebra
    rng = random.Random("diag" + config.name)
    every = list(range(min(config.size, 64)))
    x = make(module, {b: v for b, v in random_mv(config, rng, 20).items() if b < len(every)})
    assert np.array_equal(module.product_matrix_rev(every) @ module.to_matrix(x, every),
                          module.to_matrix(module.rev(x), every))
    assert np.array_equal(module.product_matrix_conj(every) @ module.to_matrix(x, every),
                          module.to_matrix(module.conj(x), every))


SET_SIZE = "SetSize, line 148: Error resizing matrix"

# A matrix that cannot be allocated fails in SetSize, inside the guards.
ALLOCATION_FAILURES = [
    ("m.product_matrix_array_gp([a] * 1000, every, every)", [SET_SIZE, INNER, CONTEXTS["gp"]]),
    ("m.product_matrix_array_ip([a] * 1000, every, every, False)", [SET_SIZE, INNER, CONTEXTS["ip"]]),
    ("m.product_matrix_array_op([a] * 1000, every, every)", [SET_SIZE, INNER, CONTEXTS["op"]]),
    ("m.product_matrix_rev(every)",
     [SET_SIZE, "EvalProductMatrix_Reverse, line 980: Error evaluating reverse product matrix"]),
    ("m.product_matrix_conj(every)",
     [SET_SIZE, "EvalProductMatrix_Conjugate, line 1020: Error evaluating conjugate product matrix"]),
]


@pytest.mark.parametrize("config", modules_where(lambda c: c.name == "galg_g10_0_real"))
@pytest.mark.parametrize("call,contexts", ALLOCATION_FAILURES)
def test_allocation_failure_text(config, call, contexts):
    from matrix_model import allocation_failure
    kind, lines = allocation_failure(config, call)
    assert kind == "RuntimeError"
    assert lines[0] and lines[1:] == contexts
