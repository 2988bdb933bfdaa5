"""product_tensor_gp/ip/op: three-axis sign tensors of the blade products.

Expected tensors come from a pure-Python model built pair by pair from the
blade rules; the tensor is also checked against the module's own products:
sum over i, j of O[k, i, j] alpha_i beta_j is the k-th coefficient of the
involuted product.
"""
import random

import numpy as np
import pytest

from conftest import load, modules_where
from ga_api import assert_refused
from ga_model import make, random_mv
from matrix_model import assert_array_same, dtype_of, members, product_tensor

PRODUCTS = ["gp", "ip", "op"]
SELECTORS = ["id", "rev", "conj"]


def id_lists(config, rng):
    k = min(config.size, 12)
    return [rng.sample(range(config.size), k) + [config.size] for _ in range(3)]


def involuted(module, x, selector):
    return {"id": x, "rev": module.rev(x), "conj": module.conj(x)}[selector]


@pytest.mark.parametrize("product", PRODUCTS)
@pytest.mark.parametrize("left_to_right", [True, False])
def test_tensor_matches_model_and_product(algebra, product, left_to_right):
    config, module = algebra
    rng = random.Random(f"tensor-{config.name}-{product}-{left_to_right}")
    for left_inv in SELECTORS:
        for right_inv in SELECTORS:
            for c_inv in SELECTORS:
                a_ids, b_ids, c_ids = id_lists(config, rng)
                o = module.product_tensor_gp(a_ids, b_ids, c_ids, left_to_right, left_inv, right_inv, c_inv, product)
                inv = [None if s == "id" else s for s in (left_inv, right_inv, c_inv)]
                assert_array_same(o, product_tensor(config, product, a_ids, b_ids, c_ids, left_to_right, *inv))
                # The meaning of the tensor, with the module's own product.
                A, B, C = (members(config, ids) for ids in (a_ids, b_ids, c_ids))
                alpha = {b: v for b, v in random_mv(config, rng, config.size).items() if b in A}
                beta = {b: v for b, v in random_mv(config, rng, config.size).items() if b in B}
                la = involuted(module, make(module, alpha), left_inv)
                rb = involuted(module, make(module, beta), right_inv)
                prod = getattr(module, product)
                y = involuted(module, prod(la, rb) if left_to_right else prod(rb, la), c_inv)
                va = module.to_matrix(make(module, alpha), A)[:, 0]
                vb = module.to_matrix(make(module, beta), B)[:, 0]
                assert np.array_equal(np.einsum("kij,i,j->k", o, va, vb), module.to_matrix(y, C)[:, 0])


@pytest.mark.parametrize("config", modules_where(lambda c: c.name == "galg_g31_real"))
@pytest.mark.parametrize("call,expected", [
    (lambda m: m.product_tensor_gp([1], [1], [0]), [[[1.0]]]),
    (lambda m: m.product_tensor_gp([8], [8], [0]), [[[-1.0]]]),
    (lambda m: m.product_tensor_op([1], [1], [0]), [[[0.0]]]),
    (lambda m: m.product_tensor_ip([0], [1], [1]), [[[0.0]]]),
    (lambda m: m.product_tensor_gp([1], [2], [3]), [[[1.0]]]),
    (lambda m: m.product_tensor_gp([1], [2], [3], False), [[[-1.0]]]),
    (lambda m: m.product_tensor_gp([3], [0], [3], left_inv="rev"), [[[-1.0]]]),
    (lambda m: m.product_tensor_gp([3], [0], [3], left_inv="rev", c_inv="rev"), [[[1.0]]]),
    (lambda m: m.product_tensor_gp([0], [3], [3], False, right_inv="rev"), [[[-1.0]]]),
    (lambda m: m.product_tensor_gp([8], [0], [8], left_inv="conj"), [[[-1.0]]]),
    (lambda m: m.product_tensor_gp([1], [2], [0, 1]), [[[0.0]], [[0.0]]]),
    (lambda m: m.product_tensor_gp([2, 1, 2], [2], [3, 0]), [[[0.0], [1.0]], [[1.0], [0.0]]]),
    (lambda m: m.product_tensor_ip([1, 2], [3], [1, 2], _product="ip"), [[[0.0], [-1.0]], [[1.0], [0.0]]]),
])
def test_hand_worked_g31(config, call, expected):
    assert_array_same(call(load(config)), np.array(expected))


@pytest.mark.parametrize("config", modules_where(lambda c: c.name == "galg_g20_real"))
def test_hand_worked_g20(config):
    """O[k, i, j] of the geometric product over all four blades: the
    multiplication table of G(2,0)."""
    module = load(config)
    o = module.product_tensor_gp([0, 1, 2, 3], [0, 1, 2, 3], [0, 1, 2, 3])
    table = {  # (i, j): (k, sign)
        (0, 0): (0, 1), (0, 1): (1, 1), (0, 2): (2, 1), (0, 3): (3, 1),
        (1, 0): (1, 1), (1, 1): (0, 1), (1, 2): (3, 1), (1, 3): (2, 1),
        (2, 0): (2, 1), (2, 1): (3, -1), (2, 2): (0, 1), (2, 3): (1, -1),
        (3, 0): (3, 1), (3, 1): (2, -1), (3, 2): (1, 1), (3, 3): (0, -1),
    }
    expected = np.zeros((4, 4, 4))
    for (i, j), (k, s) in table.items():
        expected[k, i, j] = s
    assert_array_same(o, expected)


def test_defaults_and_product_override(algebra):
    config, module = algebra
    A, B, C = [1, 2, 3], [0, 1, 3], [0, 1, 2, 3]
    gp = module.product_tensor_gp(A, B, C)
    assert_array_same(gp, module.product_tensor_gp(A, B, C, True, "id", "id", "id", "gp"))
    assert_array_same(module.product_tensor_ip(A, B, C, _product="gp"), gp)
    assert_array_same(module.product_tensor_ip(A, B, C, _product="op"), module.product_tensor_op(A, B, C))
    assert_array_same(module.product_tensor_op(A, B, C, _product=b"ip"), module.product_tensor_ip(A, B, C))
    assert_array_same(module.product_tensor_gp(A, B, C, left_inv=b"rev"), module.product_tensor_gp(A, B, C, True, "rev"))
    assert gp.dtype == dtype_of(config)


@pytest.mark.parametrize("kwargs,message", [
    ({"left_inv": "ID"}, "Unknown involution: ID"),
    ({"left_inv": "none"}, "Unknown involution: none"),
    ({"right_inv": "Rev"}, "Unknown involution: Rev"),
    ({"c_inv": ""}, "Unknown involution: "),
    ({"c_inv": "conj "}, "Unknown involution: conj "),
    ({"left_inv": "x", "right_inv": "y", "c_inv": "z"}, "Unknown involution: x"),
    ({"right_inv": "y", "c_inv": "z"}, "Unknown involution: y"),
    ({"left_inv": "ID", "_product": "GP"}, "Unknown involution: ID"),
    ({"c_inv": "bad", "_product": "xp"}, "Unknown involution: bad"),
    ({"_product": "GP"}, "Unknown product: GP"),
    ({"_product": "xp"}, "Unknown product: xp"),
    ({"_product": ""}, "Unknown product: "),
    ({"_product": "gp "}, "Unknown product: gp "),
    ({"_product": b"id"}, "Unknown product: id"),
])
@pytest.mark.parametrize("name", ["product_tensor_gp", "product_tensor_ip", "product_tensor_op"])
def test_selector_errors(algebra, name, kwargs, message):
    _, module = algebra
    with pytest.raises(RuntimeError) as info:
        getattr(module, name)([1], [1], [0], **kwargs)
    assert str(info.value) == message


def test_selectors_refuse_non_texts(algebra):
    _, module = algebra
    for slot in range(4, 8):
        for bad in (None, 1, ["id"]):
            args = [[1], [1], [0], True, "id", "id", "id", "gp"]
            args[slot] = bad
            assert_refused(lambda: module.product_tensor_gp(*args), "product_tensor_gp")


@pytest.mark.parametrize("sets,shape", [
    (([], [1], [1]), (1, 0, 1)),
    (([1], [], [1]), (1, 1, 0)),
    (([1], [1], []), (0, 1, 1)),
    (([], [], []), (0, 0, 0)),
    (([1, 2], [0, 1, 2], [0, 1, 2, 3]), (4, 2, 3)),
])
def test_shapes(algebra, sets, shape):
    config, module = algebra
    o = module.product_tensor_gp(*sets)
    assert o.shape == shape and o.dtype == dtype_of(config)
    assert o.flags.c_contiguous and o.flags.owndata
    if 0 in shape:
        assert o.size == 0


def test_ids_outside_the_algebra_are_no_members(algebra):
    config, module = algebra
    n = config.size
    assert_array_same(module.product_tensor_gp([1, n], [1, 2**32 - 1], [0, n + 1]),
                      module.product_tensor_gp([1], [1], [0]))
    assert module.product_tensor_op([n], [n], [n]).shape == (0, 0, 0)
