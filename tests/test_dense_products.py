"""Products of operands that fill the algebra, which the modules sum in blocks
of output blades: bit for bit what the term-by-term model gives, with values
at and near the precision, zeros of both signs, infinities and NaN, for every
product, every involution form and the versor product."""
import itertools
import math
import random

import pytest

from conftest import load, modules_where
from ga_model import Model, assert_same, make

PRODUCTS = ["gp", "op", "ip"]
INVOLUTIONS = ["rev", "conj"]
FLAGS = list(itertools.product([False, True], repeat=2))
DOUBLE_MODULES = modules_where(lambda c: not c.integer)

SPECIAL_VALUES = [
    1e-12, -1e-12,                                   # at the precision
    math.nextafter(1e-12, 1.0), math.nextafter(-1e-12, -1.0),
    1e-6, -1e-6, math.nextafter(1e-6, 0.0),          # products at the precision
    0.0, -0.0, math.inf, -math.inf, math.nan,
    1e300, -1e300,                                   # products overflow
]


def dense_operand(rng, blades, special):
    """Coefficients over many exponents on the given blades; with special set,
    about a quarter of them are taken from SPECIAL_VALUES."""
    out = {}
    for blade in blades:
        if special and rng.random() < 0.25:
            out[blade] = rng.choice(SPECIAL_VALUES)
        else:
            out[blade] = rng.choice([-1.0, 1.0]) * rng.uniform(1.0, 2.0) * 2.0 ** rng.randint(-14, 14)
    return out


def operand_pairs(config, seed):
    """(a, b) pairs that the modules multiply densely. In G(10,0) the left
    operand holds 64 blades, so that the model stays quick; a left operand
    that small still makes the module sum in blocks."""
    rng = random.Random(seed)
    every = range(config.size)
    pairs = []
    for special in (False, True):
        if config.size > 64:
            pairs.append((dense_operand(rng, rng.sample(every, 64), special), dense_operand(rng, every, special)))
        else:
            pairs.append((dense_operand(rng, every, special), dense_operand(rng, every, special)))
    return pairs


@pytest.mark.parametrize("product", PRODUCTS)
@pytest.mark.parametrize("config", DOUBLE_MODULES)
def test_dense_products_match_the_model(config, product):
    module, model = load(config), Model.of(config)
    f = getattr(module, product)
    for a, b in operand_pairs(config, 1):
        assert_same(f(make(module, a), make(module, b)), model.product(product, a, b))


@pytest.mark.parametrize("flags", FLAGS, ids=lambda f: f"{f[0]:d}{f[1]:d}")
@pytest.mark.parametrize("involution", INVOLUTIONS)
@pytest.mark.parametrize("product", PRODUCTS)
@pytest.mark.parametrize("config", DOUBLE_MODULES)
def test_dense_involution_forms_match_the_model(config, product, involution, flags):
    """The operand in the outer loop (a, or b when flag_b is set) is the
    smaller one in G(10,0)."""
    module, model = load(config), Model.of(config)
    f = getattr(module, f"{product}_{involution}")
    for small, full in operand_pairs(config, 2):
        a, b = (full, small) if flags[1] else (small, full)
        expected = model.product(product, a, b, involution, *flags)
        assert_same(f(make(module, a), flags[0], make(module, b), flags[1]), expected)


@pytest.mark.parametrize("config", modules_where(lambda c: not c.integer and c.size <= 64))
def test_dense_vp_matches_the_model(config):
    module, model = load(config), Model.of(config)
    for v, b in operand_pairs(config, 3):
        assert_same(module.vp(make(module, v), make(module, b)), model.vp(v, b))


@pytest.mark.parametrize("config", DOUBLE_MODULES)
def test_dense_terms_at_the_precision_are_dropped(config):
    """Every product of a dense operand of 1e-6 with one of +-1e-6 lies at the
    precision: no term reaches the result, and nothing is stored."""
    module = load(config)
    a = make(module, {i: 1e-6 for i in range(config.size)})
    b = make(module, {i: (-1e-6 if i % 3 else 1e-6) for i in range(config.size)})
    for product in PRODUCTS:
        assert getattr(module, product)(a, b).to_dict() == {}
