"""product_matrix_gp/ip/op and their masked forms.

Expected matrices come from a pure-Python model built cell by cell from the
blade rules, and every matrix is also checked as a linear map: it times the
coefficient column of X gives the coefficient column of the module's own
product of A and X.
"""
import random

import numpy as np
import pytest

from conftest import modules_where
from ga_model import make, random_mv
from matrix_model import assert_array_same, dtype_of, members, product_matrix

PRODUCTS = ["gp", "ip", "op"]
DIRECTIONS = [True, False]
SELECTORS = ["id", "rev", "conj"]

# A selector text and the involution it selects: only "rev" and "conj",
# exactly, select one.
SELECTOR_TEXTS = [
    ("id", None), ("rev", "rev"), ("conj", "conj"), ("", None), ("Rev", None),
    ("reverse", None), ("conj ", None), ("none", None), ("rev\0", None),
    (b"rev", "rev"), (bytearray(b"conj"), "conj"), (b"id", None),
]


def id_sets(config, rng):
    """Column and row id lists: every blade in the small algebras, random
    subsets (unsorted, with repeats) in the large ones."""
    if config.size <= 32:
        every = list(range(config.size))
        return every, every[::-1]
    cols = rng.sample(range(config.size), 40)
    rows = rng.sample(range(config.size), 40)
    return cols + cols[:3], rows


def involuted(module, a, selector):
    return {"id": a, "rev": module.rev(a), "conj": module.conj(a)}[selector]


@pytest.mark.parametrize("product", PRODUCTS)
@pytest.mark.parametrize("left_to_right", DIRECTIONS)
def test_matrix_matches_model_and_product(algebra, product, left_to_right):
    config, module = algebra
    rng = random.Random(f"{config.name}-{product}-{left_to_right}")
    f = getattr(module, "product_matrix_" + product)
    for left_inv in SELECTORS:
        for right_inv in SELECTORS:
            cols, rows = id_sets(config, rng)
            a_coeffs = random_mv(config, rng, rng.randint(1, 12))
            a = make(module, a_coeffs)
            m = f(a, cols, rows, left_to_right, left_inv, right_inv)
            expected = product_matrix(config, product, sorted(a_coeffs.items()), cols, rows, left_to_right,
                                      left_inv if left_inv != "id" else None,
                                      right_inv if right_inv != "id" else None)
            assert_array_same(m, expected)
            # As a linear map: M vec(X) = vec(L(A) o R(X)) or vec(R(X) o L(A)).
            x = make(module, {b: v for b, v in random_mv(config, rng, 12).items() if b in set(cols)})
            la, rx = involuted(module, a, left_inv), involuted(module, x, right_inv)
            prod = getattr(module, product)
            y = prod(la, rx) if left_to_right else prod(rx, la)
            assert np.array_equal(m @ module.to_matrix(x, cols), module.to_matrix(y, rows))


@pytest.mark.parametrize("text,involution", SELECTOR_TEXTS, ids=repr)
def test_selector_texts(algebra, text, involution):
    config, module = algebra
    a_coeffs = {b: config.coefficient(b % 5 + 1) for b in range(config.size) if b % 3 != 2}
    a = make(module, a_coeffs)
    cols = list(range(min(config.size, 16)))
    for product in PRODUCTS:
        f = getattr(module, "product_matrix_" + product)
        left = product_matrix(config, product, sorted(a_coeffs.items()), cols, cols, True, involution, None)
        right = product_matrix(config, product, sorted(a_coeffs.items()), cols, cols, False, None, involution)
        assert_array_same(f(a, cols, cols, left_inv=text), left)
        assert_array_same(f(a, cols, cols, False, right_inv=text), right)


@pytest.mark.parametrize("config", modules_where(lambda c: c.name == "galg_g10_0_real"))
def test_full_matrix_of_a_dense_multivector(config):
    from conftest import load
    module = load(config)
    rng = random.Random(10)
    a = make(module, random_mv(config, rng, config.size))
    x = make(module, random_mv(config, rng, 50))
    every = range(config.size)
    m = module.product_matrix_gp(a, every, every)
    assert m.shape == (1024, 1024)
    assert np.array_equal(m @ module.to_matrix(x, every), module.to_matrix(module.gp(a, x), every))


G31 = modules_where(lambda c: c.name == "galg_g31_real")
G20 = modules_where(lambda c: c.name == "galg_g20_real")


def _one(module, blade, value=1.0):
    return make(module, {blade: value})


# (function, a, col_ids, row_ids, keyword arguments, expected) in G(3,1).
G31_CASES = [
    ("product_matrix_gp", {8: 1.0}, [8], [0], {}, [[-1.0]]),          # e4 e4 = -1
    ("product_matrix_gp", {1: 1.0}, [2], [3], {}, [[1.0]]),           # e1 e2 = e12
    ("product_matrix_gp", {1: 1.0}, [2], [3], {"left_to_right": False}, [[-1.0]]),  # e2 e1 = -e12
    ("product_matrix_gp", {3: 1.0}, [0], [3], {"left_inv": "rev"}, [[-1.0]]),
    ("product_matrix_gp", {7: 2.0}, [0], [7], {"left_inv": "rev"}, [[-2.0]]),
    ("product_matrix_gp", {8: 1.0}, [0], [8], {"left_inv": "conj"}, [[-1.0]]),
    ("product_matrix_gp", {3: 1.0}, [0], [3], {"left_inv": "conj"}, [[-1.0]]),
    ("product_matrix_gp", {1: 1.0}, [0], [1], {"left_inv": "conj"}, [[1.0]]),
    ("product_matrix_gp", {9: 1.0}, [0], [9], {"left_inv": "conj"}, [[1.0]]),
    ("product_matrix_gp", {0: 1.0}, [3], [3], {"right_inv": "rev"}, [[-1.0]]),
    ("product_matrix_gp", {0: 1.0}, [3], [3], {"right_inv": "rev", "left_to_right": False}, [[-1.0]]),
    ("product_matrix_gp", {0: 1.0, 1: 2.0}, [1, 1, 2], [0, 1, 2, 3], {}, [[2.0, 0.0], [1.0, 0.0], [0.0, 1.0], [0.0, 2.0]]),
    ("product_matrix_gp", {1: 1.0, 2: 1.0}, [1, 2], [0], {}, [[1.0, 1.0]]),  # only the scalar part
    ("product_matrix_ip", {0: 5.0}, [0, 1, 3], [0, 1, 3], {}, [[0.0] * 3] * 3),  # a scalar gives no term
    ("product_matrix_ip", {1: 1.0}, [3], [2], {}, [[1.0]]),           # e1 . e12 = e2
    ("product_matrix_ip", {1: 1.0}, [3], [2], {"left_to_right": False}, [[-1.0]]),  # e12 . e1 = -e2
    ("product_matrix_op", {1: 1.0}, [1, 2], [0, 3], {}, [[0.0, 0.0], [0.0, 1.0]]),  # e1^e1 = 0
    ("product_matrix_op", {0: 3.0}, [5], [5], {}, [[3.0]]),
    ("product_matrix_gp", {}, [1, 2], [0, 3], {}, [[0.0, 0.0], [0.0, 0.0]]),
]


@pytest.mark.parametrize("config", G31)
@pytest.mark.parametrize("name,a,cols,rows,kwargs,expected", G31_CASES)
def test_hand_worked_g31(config, name, a, cols, rows, kwargs, expected):
    from conftest import load
    module = load(config)
    assert_array_same(getattr(module, name)(make(module, a), cols, rows, **kwargs), np.array(expected))


@pytest.mark.parametrize("config", G20)
def test_hand_worked_g20(config):
    """Left multiplication by a = 1 + 2 e1 + 3 e2 + 4 e12 over every blade of G(2,0)."""
    from conftest import load
    module = load(config)
    a = make(module, {0: 1.0, 1: 2.0, 2: 3.0, 3: 4.0})
    every = [0, 1, 2, 3]
    expected = np.array([[1, 2, 3, -4], [2, 1, 4, -3], [3, -4, 1, 2], [4, -3, 2, 1]], dtype=float)
    assert_array_same(module.product_matrix_gp(a, every, every), expected)
    right = np.array([[1, 2, 3, -4], [2, 1, -4, 3], [3, 4, 1, -2], [4, 3, -2, 1]], dtype=float)
    assert_array_same(module.product_matrix_gp(a, every, every, False), right)
    assert_array_same(module.product_matrix_op(a, every, every),
                      np.array([[1, 0, 0, 0], [2, 1, 0, 0], [3, 0, 1, 0], [4, -3, 2, 1]], dtype=float))
    assert_array_same(module.product_matrix_ip(a, every, every),
                      np.array([[0, 2, 3, -4], [0, 0, 4, -3], [0, -4, 0, 2], [0, 0, 0, 0]], dtype=float))


def test_empty_sets_give_shape_0_0(algebra):
    config, module = algebra
    a = make(module, {1: config.coefficient(2)})
    for product in PRODUCTS:
        f = getattr(module, "product_matrix_" + product)
        g = getattr(module, "product_matrix_" + product + "_masked")
        for cols, rows in (([], [1]), ([1], []), ([], []), ([config.size], [1])):
            assert_array_same(f(a, cols, rows), np.zeros((0, 0), dtype_of(config)))
            assert_array_same(g(a, [1], cols, rows), np.zeros((0, 0), dtype_of(config)))


def test_stored_zeros_take_part(algebra):
    """A stored 0 of A writes its cells: +0.0, or -0.0 where the sign negates."""
    config, module = algebra
    a = make(module, {3: config.coefficient(0)})
    m = module.product_matrix_gp(a, [3], [0])  # e12 e12 = -1
    assert m[0, 0] == 0
    if not config.integer:
        assert np.signbit(m[0, 0])
        assert not np.signbit(module.product_matrix_gp(a, [0], [3])[0, 0])


def test_ids_outside_the_algebra(algebra):
    """A's blades and listed ids of 2^Dim or more take no part."""
    config, module = algebra
    n = config.size
    a_coeffs = {1: config.coefficient(2), 2: config.coefficient(3)}
    a = make(module, {**a_coeffs, n: config.coefficient(7), n + 1: config.coefficient(5), 2**32 - 1: config.coefficient(1)})
    cols, rows = [0, 1, 2, 3, n, 2**32 - 1], [0, 1, 2, 3, n + 3]
    for product in PRODUCTS:
        expected = product_matrix(config, product, sorted(a_coeffs.items()), cols, rows)
        assert_array_same(getattr(module, "product_matrix_" + product)(a, cols, rows), expected)
        assert_array_same(getattr(module, "product_matrix_" + product + "_masked")(a, [1, 2, n], cols, rows),
                          expected)


@pytest.mark.parametrize("product", PRODUCTS)
@pytest.mark.parametrize("left_to_right", DIRECTIONS)
def test_masked_matrix(algebra, product, left_to_right):
    """The blades of a_ids take part with A's value or 0; A's other blades
    take no part."""
    config, module = algebra
    rng = random.Random(f"masked-{config.name}-{product}-{left_to_right}")
    f = getattr(module, f"product_matrix_{product}_masked")
    for left_inv in SELECTORS:
        for right_inv in SELECTORS:
            cols, rows = id_sets(config, rng)
            a_coeffs = random_mv(config, rng, rng.randint(0, 12))
            a_ids = rng.sample(range(config.size), min(config.size, 10)) + [config.size]
            a = make(module, a_coeffs)
            items = [(b, a_coeffs.get(b, config.coefficient(0))) for b in members(config, a_ids)]
            expected = product_matrix(config, product, items, cols, rows, left_to_right,
                                      left_inv if left_inv != "id" else None,
                                      right_inv if right_inv != "id" else None)
            assert_array_same(f(a, a_ids, cols, rows, left_to_right, left_inv, right_inv), expected)


@pytest.mark.parametrize("config", G31)
def test_masked_missing_blade_gives_signed_zeros(config):
    from conftest import load
    module = load(config)
    a = make(module, {1: 5.0, 2: 7.0})
    m = module.product_matrix_gp_masked(a, [3, 1], [3, 1], [0, 2])
    # e12 e12 = -1 (A lacks e12: -0.0), e12 e1 = -e2 (-0.0), e1 e1 = 1, e1 e12 = e2.
    assert_array_same(m, np.array([[5.0, -0.0], [-0.0, 5.0]]))
    assert_array_same(module.product_matrix_gp_masked(a, [], [0, 1], [0, 1]), np.zeros((2, 2)))


def test_integer_module_arrays_are_int64(algebra):
    config, module = algebra
    a = make(module, {1: config.coefficient(3), 3: config.coefficient(-2)})
    m = module.product_matrix_gp(a, [0, 1, 2, 3], [0, 1, 2, 3])
    assert m.dtype == dtype_of(config)
    m[:] = 0  # writing to the array changes nothing in the library
    assert not np.array_equal(module.product_matrix_gp(a, [0, 1, 2, 3], [0, 1, 2, 3]), m)


def test_defaults(algebra):
    config, module = algebra
    a = make(module, {1: config.coefficient(3), 3: config.coefficient(-2), 0: config.coefficient(1)})
    cols, rows = [0, 1, 2, 3], [0, 1, 2, 3]
    for product in PRODUCTS:
        f = getattr(module, "product_matrix_" + product)
        assert_array_same(f(a, cols, rows), f(a, cols, rows, True, "id", "id"))
        assert_array_same(f(a=a, row_ids=rows, col_ids=cols, right_inv="rev"), f(a, cols, rows, True, "id", "rev"))
        g = getattr(module, "product_matrix_" + product + "_masked")
        assert_array_same(g(a, [0, 1, 3], cols, rows), g(a, [0, 1, 3], cols, rows, True, "id", "id"))
        assert_array_same(g(a, [0, 1, 3], cols, rows), f(a, cols, rows))


@pytest.mark.parametrize("bad", [None, 1, ["rev"], 1.5])
def test_selectors_refuse_non_texts(algebra, bad):
    from ga_api import assert_refused
    config, module = algebra
    a = make(module, {1: config.coefficient(1)})
    assert_refused(lambda: module.product_matrix_gp(a, [1], [0], True, bad), "product_matrix_gp")
    assert_refused(lambda: module.product_matrix_ip_masked(a, [1], [1], [0], True, "id", bad),
                   "product_matrix_ip_masked")


G10 = modules_where(lambda c: c.name == "galg_g10_0_real")
RESIZE = "Resize, line 124: Error resizing matrix:"
SET_SIZE = "SetSize, line 148: Error resizing matrix"
PLAIN = "_EvalProductMatrix, line 275: Error evaluating product matrix"
MASKED = "_EvalProductMatrix, line 408: Error evaluating product matrix"

# A matrix that cannot be allocated fails in the sizing step (Resize for the
# plain form, SetSize for the masked one), inside both guards.
ALLOCATION_FAILURES = [
    ("m.product_matrix_gp(a, every, every)",
     [RESIZE, PLAIN, "EvalProductMatrix_GP, line 622: Error evaluating product matrix geometric product"]),
    ("m.product_matrix_ip(a, every, every, False)",
     [RESIZE, PLAIN, "EvalProductMatrix_IP, line 743: Error evaluating product matrix from inner product"]),
    ("m.product_matrix_op(a, every, every)",
     [RESIZE, PLAIN, "EvalProductMatrix_OP, line 862: Error evaluating product matrix from outer product"]),
    ("m.product_matrix_gp_masked(a, [1], every, every)",
     [SET_SIZE, MASKED, "EvalProductMatrix_GP, line 703: Error evaluating product matrix from geometric product"]),
    ("m.product_matrix_ip_masked(a, [1], every, every)",
     [SET_SIZE, MASKED, "EvalProductMatrix_IP, line 822: Error evaluating product matrix from inner product"]),
    ("m.product_matrix_op_masked(a, [1], every, every)",
     [SET_SIZE, MASKED, "EvalProductMatrix_OP, line 941: Error evaluating product matrix from outer product"]),
]


@pytest.mark.parametrize("config", G10)
@pytest.mark.parametrize("call,contexts", ALLOCATION_FAILURES)
def test_allocation_failure_text(config, call, contexts):
    from matrix_model import allocation_failure
    kind, lines = allocation_failure(config, call)
    assert kind == "RuntimeError"
    assert lines[0] and lines[1:] == contexts
