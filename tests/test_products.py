"""Products: gp, op, ip, their forms with reverse or conjugate, and vp."""
import itertools
import math
import random

import pytest

from conftest import BY_NAME, load, modules_where
from ga_model import INT64_MIN, Model, assert_same, bits, make, random_mv, vector

PRODUCTS = ["gp", "op", "ip"]
INVOLUTIONS = ["rev", "conj"]
FLAGS = list(itertools.product([False, True], repeat=2))


# -- the blade rules -------------------------------------------------------------

def explicit_blade_product(a, b, sig):
    """Product of e_a and e_b by moving basis vectors one transposition at a
    time and squaring equal neighbours: (negate, result id)."""
    factors = bits(a) + bits(b)
    negate = False
    changed = True
    while changed:  # bubble sort, one sign flip per transposition
        changed = False
        for i in range(len(factors) - 1):
            if factors[i] > factors[i + 1]:
                factors[i], factors[i + 1] = factors[i + 1], factors[i]
                negate = not negate
                changed = True
    out = []
    for f in factors:
        if out and out[-1] == f:
            out.pop()
            negate ^= bool(sig >> f & 1)
        else:
            out.append(f)
    return negate, sum(1 << f for f in out)


@pytest.mark.parametrize("dim,sig", [(2, 0), (3, 0), (4, 8), (5, 16)])
def test_model_rules_agree_with_explicit_reordering(dim, sig):
    model = Model(dim, sig)
    for a, b in itertools.product(range(1 << dim), repeat=2):
        negate, blade = explicit_blade_product(a, b, sig)
        assert model.blade_gp(a, b) == (True, blade, negate)
        disjoint = a & b == 0
        assert model.blade_op(a, b) == ((True, blade, negate) if disjoint else (False, None, None))
        nested = a and b and (a & b in (a, b))
        assert model.blade_ip(a, b) == ((True, blade, negate) if nested else (False, None, None))
        # e_a times its conjugate is +1; times its reverse is the metric sign of e_a e_a
        if a == b:
            assert negate == model.conjugate_sign(a)


# (product, left id, right id, expected (sign, id) or None) in G(3,1)
G31_BLADE_CASES = [
    ("gp", 1, 2, (1, 3)), ("gp", 2, 1, (-1, 3)), ("gp", 3, 3, (-1, 0)), ("gp", 8, 8, (-1, 0)),
    ("gp", 9, 9, (1, 0)), ("gp", 15, 15, (-1, 0)), ("gp", 5, 6, (-1, 3)),
    ("ip", 1, 3, (1, 2)), ("ip", 2, 3, (-1, 1)), ("ip", 3, 1, (-1, 2)), ("ip", 3, 2, (1, 1)),
    ("ip", 1, 2, None), ("ip", 0, 3, None), ("ip", 3, 0, None), ("ip", 0, 0, None),
    ("op", 1, 2, (1, 3)), ("op", 2, 1, (-1, 3)), ("op", 1, 3, None), ("op", 0, 6, (1, 6)),
    ("op", 8, 7, (-1, 15)), ("op", 0, 0, (1, 0)),
]


@pytest.mark.parametrize("product,a,b,expected", G31_BLADE_CASES)
def test_g31_blade_products(product, a, b, expected):
    model = Model(4, 8)
    ok, blade, neg = model.rule(product)(a, b)
    assert (((-1 if neg else 1), blade) if ok else None) == expected
    if "galg_g31_real" not in BY_NAME:
        return
    module = load(BY_NAME["galg_g31_real"])
    result = getattr(module, product)(make(module, {a: 2.0}), make(module, {b: 3.0}))
    assert_same(result, {} if expected is None else {expected[1]: 6.0 * expected[0]})


def _blade_pairs(config):
    if config.size <= 64:
        return list(itertools.product(range(config.size), repeat=2))
    rng = random.Random(7)
    return [(rng.randrange(config.size), rng.randrange(config.size)) for _ in range(3000)]


@pytest.mark.parametrize("product", PRODUCTS)
def test_every_blade_pair(algebra, product):
    """Sign and result id of every pair of basis blades (a sample in G(10,0))."""
    config, module = algebra
    model = Model.of(config)
    f = getattr(module, product)
    wrong = []
    for a, b in _blade_pairs(config):
        left, right = {a: config.coefficient(2)}, {b: config.coefficient(3)}
        observed = f(make(module, left), make(module, right)).to_dict()
        expected = model.product(product, left, right)
        if observed != expected:
            wrong.append((a, b, observed, expected))
    assert not wrong, wrong[:10]


@pytest.mark.parametrize("involution", INVOLUTIONS)
@pytest.mark.parametrize("product", PRODUCTS)
@pytest.mark.parametrize("config", modules_where(lambda c: c.sig != 0))
def test_involution_signs_on_blade_pairs(config, product, involution):
    """Every flag combination on every blade pair, in the algebras where the
    reverse and the conjugate differ."""
    module, model = load(config), Model.of(config)
    f = getattr(module, f"{product}_{involution}")
    wrong = []
    for a, b in itertools.product(range(config.size), repeat=2):
        left, right = {a: 2.0}, {b: 3.0}
        for fa, fb in FLAGS:
            observed = f(make(module, left), fa, make(module, right), fb).to_dict()
            expected = model.product(product, left, right, involution, fa, fb)
            if observed != expected:
                wrong.append((a, fa, b, fb, observed, expected))
    assert not wrong, wrong[:10]


# -- summation order and per-term precision ------------------------------------------

def _spread_operands(config, seed):
    """Two dense operands on the blades of e1..e5 at most, so that many terms
    meet in each result coefficient."""
    rng = random.Random(seed)
    sub = type(config)(config.name, config.integer, min(config.dim, 5), config.sig)
    count = min(sub.size, 14)
    return random_mv(sub, rng, count, "spread"), random_mv(sub, rng, count, "spread")


@pytest.mark.parametrize("product", PRODUCTS)
def test_summation_order_is_bit_exact(algebra, product):
    """The left operand runs in the outer loop. The operands are chosen so that
    the other loop order rounds differently."""
    config, module = algebra
    model = Model.of(config)
    order_mattered = False
    for seed in range(10):
        a, b = _spread_operands(config, seed)
        expected = model.product(product, a, b)
        order_mattered |= expected != model.product(product, a, b, outer="b")
        assert_same(getattr(module, product)(make(module, a), make(module, b)), expected)
    # in G(2,0) no inner-product coefficient gathers more than two terms
    if not config.integer and not (product == "ip" and config.dim == 2):
        assert order_mattered, "the operands do not tell the loop orders apart"


@pytest.mark.parametrize("flags", FLAGS, ids=lambda f: f"{f[0]:d}{f[1]:d}")
@pytest.mark.parametrize("involution", INVOLUTIONS)
@pytest.mark.parametrize("product", PRODUCTS)
def test_involution_forms_are_bit_exact(algebra, product, involution, flags):
    """With the right flag set the right operand runs in the outer loop; the
    operands are chosen so that the left-outer order would round differently."""
    config, module = algebra
    model = Model.of(config)
    f = getattr(module, f"{product}_{involution}")
    inv = getattr(model, involution)
    order_mattered = False
    for seed in range(3):
        a, b = _spread_operands(config, 100 + seed)
        expected = model.product(product, a, b, involution, *flags)
        left_outer = model.product(product, inv(a) if flags[0] else a, inv(b) if flags[1] else b)
        order_mattered |= expected != left_outer
        observed = f(make(module, a), flags[0], make(module, b), flags[1])
        assert_same(observed, expected)
    # in G(2,0) too few terms meet in one coefficient
    if flags[1] and not config.integer and config.dim > 2:
        assert order_mattered, "the operands do not tell the loop orders apart"


@pytest.mark.parametrize("flags", FLAGS, ids=lambda f: f"{f[0]:d}{f[1]:d}")
@pytest.mark.parametrize("product", PRODUCTS)
def test_many_blade_operands_are_bit_exact(algebra, product, flags):
    """Operands holding many blades, all over the algebra, with and without
    the reverse on either side: the same terms in the same order as the
    model, whichever way the module walks the blades a term can pair with."""
    config, module = algebra
    model = Model.of(config)
    f = getattr(module, f"{product}_rev")
    rng = random.Random(7)
    for count in (16, 40):
        a = random_mv(config, rng, count, "spread")
        b = random_mv(config, rng, count // 2, "spread")
        for x, y in ((a, b), (b, a)):
            expected = model.product(product, x, y, "rev", *flags)
            assert_same(f(make(module, x), flags[0], make(module, y), flags[1]), expected)


@pytest.mark.parametrize("involution", INVOLUTIONS)
@pytest.mark.parametrize("product", PRODUCTS)
def test_both_flags_equal_involution_of_swapped_product(algebra, product, involution):
    """inv(a) o inv(b) is computed as inv(b o a), to the last bit."""
    config, module = algebra
    f = getattr(module, f"{product}_{involution}")
    inv = getattr(module, involution)
    plain = getattr(module, product)
    for seed in range(5):
        a, b = _spread_operands(config, 200 + seed)
        x, y = make(module, a), make(module, b)
        assert_same(f(x, True, y, True), inv(plain(y, x)).to_dict())


@pytest.mark.parametrize("involution", INVOLUTIONS)
@pytest.mark.parametrize("product", PRODUCTS)
def test_no_flags_equal_plain_product(algebra, product, involution):
    config, module = algebra
    a, b = _spread_operands(config, 300)
    x, y = make(module, a), make(module, b)
    assert_same(getattr(module, f"{product}_{involution}")(x, False, y, False),
                getattr(module, product)(x, y).to_dict())


@pytest.mark.parametrize("flags", FLAGS, ids=lambda f: f"{f[0]:d}{f[1]:d}")
@pytest.mark.parametrize("involution", INVOLUTIONS)
@pytest.mark.parametrize("product", PRODUCTS)
def test_flags_apply_the_involution(algebra, product, involution, flags):
    """With exact (small integer) coefficients the flagged product equals the
    product of the involuted operands."""
    config, module = algebra
    rng = random.Random(400)
    inv = getattr(module, involution)
    for _ in range(3):
        x = make(module, random_mv(config, rng, 6))
        y = make(module, random_mv(config, rng, 6))
        left = inv(x) if flags[0] else x
        right = inv(y) if flags[1] else y
        observed = getattr(module, f"{product}_{involution}")(x, flags[0], y, flags[1])
        assert_same(observed, getattr(module, product)(left, right).to_dict())


@pytest.mark.parametrize("config", modules_where(lambda c: not c.integer))
class TestPrecision:
    def test_negligible_product_dropped(self, config):
        module = load(config)
        assert_same(module.gp(make(module, {1: 1e-7}), make(module, {2: 1e-6})), {})
        assert_same(module.gp(make(module, {1: 1e-6}), make(module, {2: 1e-5})), {3: 1e-5 * 1e-6})

    def test_each_term_dropped_before_summing(self, config):
        """Two terms of 9e-13 each (sum 1.8e-12) never reach the result."""
        module = load(config)
        a, b = {1: 3e-7, 2: 3e-7}, {1: 3e-6, 2: 3e-6}
        for product in PRODUCTS:
            observed = getattr(module, product)(make(module, a), make(module, b))
            assert_same(observed, {})

    def test_term_at_the_threshold(self, config):
        module = load(config)
        # 1e-12 exactly is negligible, a term just above it is kept
        assert_same(module.gp(make(module, {0: 1e-12}), make(module, {1: 1.0})), {})
        assert_same(module.gp(make(module, {0: -1e-12}), make(module, {1: 1.0})), {})
        above = 1.0000001e-12
        assert_same(module.gp(make(module, {0: above}), make(module, {1: 1.0})), {1: above})

    def test_small_terms_dropped_while_large_ones_kept(self, config):
        module, model = load(config), Model.of(config)
        a = {0: 1.0, 1: 1e-7, 2: 2.0}
        b = {0: 1e-6, 1: 3.0, 3: 1e-7}
        for product in PRODUCTS:
            observed = getattr(module, product)(make(module, a), make(module, b))
            assert_same(observed, model.product(product, a, b))

    def test_nan_is_never_negligible(self, config):
        module = load(config)
        nan = math.nan
        assert_same(module.gp(make(module, {1: nan}), make(module, {1: 1.0})), {0: nan})
        assert_same(module.gp(make(module, {1: nan}), make(module, {2: 0.0})), {3: nan})
        assert_same(module.op(make(module, {0: 2.0}), make(module, {2: nan})), {2: nan})
        assert_same(module.gp(make(module, {1: math.inf}), make(module, {1: 0.0})), {0: nan})

    def test_cancellation_is_pruned(self, config):
        module = load(config)
        u = make(module, {1: 1.0, 2: 1.0})  # e1 + e2
        assert_same(module.gp(u, u), {0: 2.0})
        assert_same(module.gp_rev(u, True, u, True), {0: 2.0})

    def test_zero_coefficients_of_operands_give_no_term(self, config):
        module = load(config)
        assert_same(module.gp(make(module, {1: 0.0, 2: 1.0}), make(module, {1: 5.0})), {3: -5.0})


@pytest.mark.parametrize("name", ["gp", "op", "ip", "gp_rev", "gp_conj", "ip_rev", "ip_conj",
                                  "op_rev", "op_conj", "vp"])
def test_empty_operand_gives_empty_result(algebra, name):
    config, module = algebra
    full = make(module, {0: config.coefficient(2), 1: config.coefficient(3), 3: config.coefficient(1)})
    empty = module.DynMV()
    f = getattr(module, name)
    for x, y in [(empty, full), (full, empty), (empty, empty)]:
        if name.endswith(("_rev", "_conj")):
            for fa, fb in FLAGS:
                assert f(x, fa, y, fb).to_dict() == {}
        else:
            assert f(x, y).to_dict() == {}


def test_scalar_operands(algebra):
    config, module = algebra
    s = make(module, {0: config.coefficient(3)})
    b = make(module, {0: config.coefficient(1), 1: config.coefficient(2), config.size - 1: config.coefficient(-5)})
    scaled = {0: config.coefficient(3), 1: config.coefficient(6), config.size - 1: config.coefficient(-15)}
    assert_same(module.gp(s, b), scaled)
    assert_same(module.gp(b, s), scaled)
    assert_same(module.op(s, b), scaled)
    assert_same(module.ip(s, b), {})
    assert_same(module.ip(b, s), {})


HAND_WORKED = [
    # (module, function, arguments as dicts or flags, expected)
    ("galg_g31_real", "gp_conj", ({8: 1.0}, True, {8: 1.0}, False), {0: 1.0}),
    ("galg_g31_real", "gp_conj", ({8: 1.0}, False, {8: 1.0}, True), {0: 1.0}),
    ("galg_g31_real", "gp", ({8: 1.0}, {8: 1.0}), {0: -1.0}),
    ("galg_g31_real", "gp_rev", ({8: 1.0}, True, {8: 1.0}, False), {0: -1.0}),
    ("galg_g31_real", "ip_rev", ({3: 1.0}, True, {3: 1.0}, False), {0: 1.0}),
    ("galg_g31_real", "ip", ({3: 1.0}, {3: 1.0}), {0: -1.0}),
    ("galg_g31_real", "op_conj", ({8: 2.0}, True, {1: 3.0}, False), {9: 6.0}),
    ("galg_g31_real", "op_rev", ({3: 2.0}, True, {4: 3.0}, False), {7: -6.0}),
    ("galg_g30_real", "gp", ({1: 1.0, 2: 1.0}, {1: 1.0, 2: -1.0}), {3: -2.0}),
    ("galg_g30_real", "ip", ({1: 1.0}, {3: 1.0, 6: 1.0}), {2: 1.0}),
    ("galg_g30_real", "op", ({1: 1.0}, {2: 1.0, 4: 2.0}), {3: 1.0, 5: 2.0}),
    ("galg_g41_real", "gp", ({16: 2.0}, {16: 3.0}), {0: -6.0}),
    ("galg_g41_real", "gp", ({17: 1.0}, {17: 1.0}), {0: 1.0}),
    ("galg_g30_integer", "gp", ({1: 3}, {1: 5}), {0: 15}),
    ("galg_g30_integer", "gp", ({3: 2}, {6: 7}), {5: 14}),
    ("galg_g30_integer", "ip_rev", ({7: 2}, True, {1: 3}, False), {6: -6}),
    # vp: versor * b * reverse(versor)
    ("galg_g30_real", "vp", ({0: 2.0}, {1: 1.0, 6: 3.0}), {1: 4.0, 6: 12.0}),
    ("galg_g30_real", "vp", ({1: 1.0}, {1: 1.0}), {1: 1.0}),
    ("galg_g30_real", "vp", ({1: 1.0}, {2: 1.0}), {2: -1.0}),
    ("galg_g30_real", "vp", ({1: 1.0}, {3: 1.0}), {3: -1.0}),
    ("galg_g31_real", "vp", ({8: 1.0}, {8: 1.0}), {8: -1.0}),
    ("galg_g31_real", "vp", ({8: 1.0}, {1: 1.0}), {1: 1.0}),
    ("galg_g20_real", "vp", ({0: 1.0, 3: 1.0}, {1: 1.0}), {2: -2.0}),
    ("galg_g30_integer", "vp", ({0: 1, 3: 1}, {1: 1}), {2: -2}),
]


@pytest.mark.parametrize("name,function,args,expected", HAND_WORKED,
                         ids=[f"{n}-{f}-{i}" for i, (n, f, _, _) in enumerate(HAND_WORKED)])
def test_hand_worked(name, function, args, expected):
    config = BY_NAME.get(name)
    if config is None:
        pytest.skip(f"{name} not under test")
    model = Model.of(config)
    # the model agrees with the hand-worked value ...
    plain = [a for a in args if isinstance(a, dict)]
    flags = [a for a in args if isinstance(a, bool)]
    if function == "vp":
        assert model.vp(*plain) == expected
    else:
        product, _, involution = function.partition("_")
        assert model.product(product, *plain, involution or None, *flags) == expected
    # ... and so does the module
    module = load(config)
    call = [make(module, a) if isinstance(a, dict) else a for a in args]
    assert_same(getattr(module, function)(*call), expected)


def test_vp_bit_exact(algebra):
    """The intermediate versor * b keeps its precision test per term and the
    second product runs the versor in the outer loop."""
    config, module = algebra
    model = Model.of(config)
    for seed in range(5):
        v, b = _spread_operands(config, 500 + seed)
        assert_same(module.vp(make(module, v), make(module, b)), model.vp(v, b))


# -- algebraic properties, exact with small integer coefficients -----------------------

def test_gp_and_op_are_associative(algebra):
    config, module = algebra
    rng = random.Random(11)
    for _ in range(4):
        a, b, c = (make(module, random_mv(config, rng, 5)) for _ in range(3))
        for f in (module.gp, module.op):
            assert_same(f(f(a, b), c), f(a, f(b, c)).to_dict())


def test_gp_distributes_over_add(algebra):
    config, module = algebra
    rng = random.Random(12)
    a, b, c = (make(module, random_mv(config, rng, 6)) for _ in range(3))
    assert_same(module.gp(module.add(a, b), c), module.add(module.gp(a, c), module.gp(b, c)).to_dict())


def test_vector_product_splits_into_inner_and_outer(algebra):
    config, module = algebra
    rng = random.Random(13)
    for _ in range(4):
        u = make(module, vector(config, [rng.randint(-3, 3) for _ in range(config.dim)]))
        v = make(module, vector(config, [rng.randint(-3, 3) for _ in range(config.dim)]))
        assert_same(module.gp(u, v), module.add(module.ip(u, v), module.op(u, v)).to_dict())
        assert_same(module.op(u, v), module.neg(module.op(v, u)).to_dict())


def test_involutions_reverse_products(algebra):
    config, module = algebra
    rng = random.Random(14)
    for _ in range(3):
        a = make(module, random_mv(config, rng, 6))
        b = make(module, random_mv(config, rng, 6))
        for inv in (module.rev, module.conj):
            assert_same(inv(module.gp(a, b)), module.gp(inv(b), inv(a)).to_dict())


def _versor(config, module, rng, factors):
    v = make(module, {0: config.coefficient(1)})
    for _ in range(factors):
        while True:
            coeffs = [rng.randint(-2, 2) for _ in range(config.dim)]
            u = vector(config, coeffs)
            if Model.of(config).gp(u, u):  # not a null vector
                break
        v = module.gp(v, make(module, u))
    return v


def test_versor_times_reverse_is_scalar(algebra):
    config, module = algebra
    rng = random.Random(15)
    for factors in (1, 2, 3):
        v = _versor(config, module, rng, factors)
        norm = module.gp(v, module.rev(v)).to_dict()
        assert set(norm) == {0}, norm
        assert_same(module.gp_rev(v, False, v, True), norm)


def test_vp_is_the_sandwich_product(algebra):
    config, module = algebra
    rng = random.Random(16)
    for factors in (1, 2, 3):
        v = _versor(config, module, rng, factors)
        x = make(module, random_mv(config, rng, 6))
        sandwich = module.gp(module.gp(v, x), module.rev(v))
        assert_same(module.vp(v, x), sandwich.to_dict())


def test_vp_of_a_vector_is_a_vector(algebra):
    config, module = algebra
    rng = random.Random(17)
    v = _versor(config, module, rng, 2)
    x = make(module, vector(config, [rng.randint(-3, 3) or 1 for _ in range(config.dim)]))
    assert set(module.grades(module.vp(v, x))) <= {1}


# -- integer module: exact and wrapping ----------------------------------------------------

WRAP_CASES = [
    ("gp", {0: 1 << 62}, {0: 2}),                        # product wraps to INT64_MIN
    ("gp", {1: 1 << 62}, {1: 4}),                        # product wraps to 0
    ("gp", {1: 1 << 62, 2: 1 << 62}, {1: 1, 2: 1}),      # sum wraps
    ("gp", {0: INT64_MIN}, {0: -1}),
    ("gp", {3: INT64_MIN}, {3: 1}),                      # negated term of INT64_MIN
    ("op", {1: 3 << 61}, {2: 3}),
    ("ip", {1: (1 << 63) - 1}, {3: (1 << 63) - 1}),
    ("gp_rev", {3: INT64_MIN}, {0: 1}),
    ("ip_conj", {3: INT64_MIN, 1: 5}, {3: 1, 7: 1 << 62}),
]


@pytest.mark.parametrize("function,a,b", WRAP_CASES)
@pytest.mark.parametrize("config", modules_where(lambda c: c.integer))
def test_integer_products_wrap(config, function, a, b):
    module, model = load(config), Model.of(config)
    product, _, involution = function.partition("_")
    for flags in (FLAGS if involution else [()]):
        call = [make(module, a), *flags[:1], make(module, b), *flags[1:]]
        expected = model.product(product, a, b, involution or None, *flags)
        assert_same(getattr(module, function)(*call), expected)


@pytest.mark.parametrize("config", modules_where(lambda c: c.integer))
def test_integer_vp_wraps(config):
    module, model = load(config), Model.of(config)
    v, b = {0: 1 << 40, 3: 3}, {1: 1 << 40, 6: -7}
    assert_same(module.vp(make(module, v), make(module, b)), model.vp(v, b))


@pytest.mark.parametrize("config", modules_where(lambda c: c.integer))
def test_integer_products_exact_beyond_double(config):
    """Coefficients past 2**53 are multiplied and summed as integers."""
    module = load(config)
    a = make(module, {0: (1 << 53) + 1, 1: 1})
    b = make(module, {0: 1, 1: 1})
    assert_same(module.gp(a, b), {0: (1 << 53) + 2, 1: (1 << 53) + 2})
