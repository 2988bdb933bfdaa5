"""Blade-set prediction (product_blade_mask_*) and blade_mask.

Expected sets are computed by brute force in the test from the blade rules
of ga_model.Model: every pair is tried, and closures are iterated pass by pass.
"""
import math
import random

import pytest

from ga_api import assert_refused
from ga_model import Model, make, random_mv
from matrix_model import members

PRODUCTS = ["gp", "ip", "op"]


def gives_term(model, product, a, x):
    return model.rule(product)(a, x)[0]


def forward(config, product, a_blades, x_ids, complete):
    """The products of the blades a_blades with X, once or closed."""
    model = Model.of(config)
    A = [a for a in a_blades if a < config.size]
    X = set(members(config, x_ids))

    def one_pass(Y):
        return {a ^ x for a in A for x in Y if gives_term(model, product, a, x)}

    if not complete:
        return sorted(one_pass(X))
    if not a_blades:
        return []
    out, Y = set(), X
    while True:
        previous = set(out)
        out |= one_pass(Y)
        Y = out
        if out == previous:
            return sorted(out)


def inverse(config, product, a_ids, c_ids):
    model = Model.of(config)
    A, C = members(config, a_ids), set(members(config, c_ids))
    return [x for x in range(config.size) if any(gives_term(model, product, a, x) and a ^ x in C for a in A)]


def random_ids(config, rng):
    k = rng.choice([0, 1, 2, 3, min(config.size, 8), min(config.size, 20)])
    return rng.sample(range(config.size), k) + rng.sample(range(config.size), min(k, 2))


@pytest.mark.parametrize("product", PRODUCTS)
def test_forward_prediction_from_ids(algebra, product):
    config, module = algebra
    rng = random.Random(f"fwd-{config.name}-{product}")
    f = getattr(module, f"product_blade_mask_{product}_a")
    for _ in range(30):
        a_ids, col_ids = random_ids(config, rng), random_ids(config, rng)
        for complete in (False, True):
            expected = forward(config, product, members(config, a_ids), col_ids, complete)
            for left_to_right in (True, False):
                assert f(a_ids, col_ids, left_to_right, complete) == expected


@pytest.mark.parametrize("product", PRODUCTS)
def test_forward_prediction_from_a_multivector(algebra, product):
    """A is every stored id of a, zeros included."""
    config, module = algebra
    rng = random.Random(f"fwd-mv-{config.name}-{product}")
    f = getattr(module, f"product_blade_mask_{product}")
    for _ in range(30):
        coeffs = random_mv(config, rng, rng.randint(0, 10))
        for blade in list(coeffs)[:2]:
            coeffs[blade] = config.coefficient(0)
        col_ids = random_ids(config, rng)
        for complete in (False, True):
            expected = forward(config, product, sorted(coeffs), col_ids, complete)
            for left_to_right in (True, False):
                assert f(make(module, coeffs), col_ids, left_to_right, complete) == expected


@pytest.mark.parametrize("product", PRODUCTS)
def test_inverse_prediction(algebra, product):
    config, module = algebra
    rng = random.Random(f"inv-{config.name}-{product}")
    f = getattr(module, f"product_blade_mask_inv_{product}")
    for _ in range(30):
        a_ids, c_ids = random_ids(config, rng), random_ids(config, rng)
        expected = inverse(config, product, a_ids, c_ids)
        assert f(a_ids, c_ids) == expected
        assert f(a_ids, c_ids, False) == expected


def test_hand_worked(algebra):
    config, module = algebra
    one = config.coefficient(1)
    e1 = make(module, {1: one})
    assert module.product_blade_mask_gp(e1, [0]) == [1]
    assert module.product_blade_mask_gp(e1, [0], complete=True) == [0, 1]
    assert module.product_blade_mask_gp(e1, []) == []
    assert module.product_blade_mask_gp(e1, [], True, True) == []
    assert module.product_blade_mask_gp(module.DynMV(), [0, 1], True, True) == []
    scalar = make(module, {0: one})
    assert module.product_blade_mask_ip(scalar, [1, 2]) == []
    assert module.product_blade_mask_ip(e1, [0]) == []
    if config.dim >= 3:
        assert module.product_blade_mask_op(scalar, [2, 5]) == [2, 5]
        assert module.product_blade_mask_op(make(module, {3: one}), [1, 4]) == [7]
        assert module.product_blade_mask_op_a([3], [4, 1]) == [7]
    # The starting set belongs to a closure only when a product gives it.
    assert module.product_blade_mask_gp_a([3], [1], complete=True) == [1, 2]
    c = [0, 1, 2, 3]
    assert module.product_blade_mask_inv_gp([0], c) == c
    assert module.product_blade_mask_inv_op([0], c) == c
    assert module.product_blade_mask_inv_ip([0], c) == []
    assert 0 not in module.product_blade_mask_inv_ip(list(range(config.size)), list(range(config.size)))
    assert module.product_blade_mask_gp_a([2, 1, 2], [1, 1, 0]) == module.product_blade_mask_gp_a([1, 2], [0, 1])


def test_blade_mask(algebra):
    config, module = algebra
    x = make(module, {3: config.coefficient(2), 1: config.coefficient(0), 0: config.coefficient(-1)})
    assert module.blade_mask(x) == [0, 3]
    assert module.blade_mask(x, False) == [0, 1, 3]
    assert module.blade_mask(x, only_nonzero=False) == [0, 1, 3]
    assert module.blade_mask(module.DynMV()) == []
    if not config.integer:
        y = make(module, {1: 1e-12, 2: -1e-12, 3: 2e-12, 0: math.nan, 5 % config.size: -math.inf})
        assert module.blade_mask(y) == sorted({0, 3, 5 % config.size})
        assert module.blade_mask(y, False) == sorted({0, 1, 2, 3, 5 % config.size})


def test_ids_outside_the_algebra(algebra):
    """They are never members: ignored in id lists, and stored ones produce
    nothing and are not listed."""
    config, module = algebra
    n = config.size
    one = config.coefficient(1)
    x = make(module, {1: one, n: one, 2**32 - 1: one})
    assert module.blade_mask(x) == [1]
    assert module.blade_mask(x, False) == [1]
    for product in PRODUCTS:
        for complete in (False, True):
            expected = forward(config, product, [1], [0, 1, 2], complete)
            assert getattr(module, f"product_blade_mask_{product}")(x, [0, 1, 2, n], True, complete) == expected
            assert getattr(module, f"product_blade_mask_{product}_a")([1, n, n + 5], [0, 1, 2, 2**32 - 1], True,
                                                                     complete) == expected
        assert getattr(module, f"product_blade_mask_inv_{product}")([1, n], [0, 3, n]) == \
            inverse(config, product, [1], [0, 3])
        outside = make(module, {n: one})
        assert getattr(module, f"product_blade_mask_{product}")(outside, [0, 1], True, True) == []
    assert all(i < n for i in module.product_blade_mask_gp_a(range(n), range(n), complete=True))


def test_full_closure_of_the_large_algebra(algebra):
    config, module = algebra
    every = list(range(config.size))
    assert module.product_blade_mask_gp_a([1, 2], [0], complete=True) == forward(config, "gp", [1, 2], [0], True)
    assert module.product_blade_mask_gp_a(every, [0], complete=True) == every
    assert module.product_blade_mask_op_a(every, [0], complete=True) == every
    assert module.product_blade_mask_ip_a(every, every, complete=True) == \
        forward(config, "ip", every, every, True)


def test_flags_and_lists_refused(algebra):
    config, module = algebra
    for bad in ("yes", [], object()):
        assert_refused(lambda: module.product_blade_mask_gp_a([1], [1], bad), "product_blade_mask_gp_a")
        assert_refused(lambda: module.product_blade_mask_gp_a([1], [1], True, bad), "product_blade_mask_gp_a")
        assert_refused(lambda: module.blade_mask(module.DynMV(), bad), "blade_mask")
    for bad in (None, [1.5], "12", [-1]):
        assert_refused(lambda: module.product_blade_mask_inv_op(bad, [1]), "product_blade_mask_inv_op")
        assert_refused(lambda: module.product_blade_mask_op(module.DynMV(), bad), "product_blade_mask_op")
