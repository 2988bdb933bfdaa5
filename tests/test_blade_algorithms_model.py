"""Blade algorithms on random blades and versors: bit for bit against the
step-by-step model of blade_model.py, properties that hold whatever the
rounding, and hostile integer inputs in a child interpreter."""
import json
import os
import random
import subprocess
import sys

import pytest

from blade_model import FV_729, FV_798, FV_829, BladeModel, ModelError, assert_result, lines
from conftest import load, modules_where, run_isolated
from ga_model import make

REAL = lambda c: not c.integer  # noqa: E731


# -- random blades against the model, bit for bit ------------------------------------------

def random_vector(config, rng, spread):
    out = {}
    for i in range(config.dim):
        if rng.random() < 0.3:
            continue
        if config.integer or not spread:
            v = rng.choice([-3, -2, -1, 1, 2, 3])
            out[1 << i] = v if config.integer else float(v)
        else:
            out[1 << i] = rng.uniform(-2.0, 2.0)
    return out or {1: config.coefficient(1)}


def random_blade(config, module, model, rng, grade, spread=True):
    """The outer product of ``grade`` random vectors (possibly degenerate)."""
    blade = {0: config.coefficient(1)}
    for _ in range(grade):
        blade = model.op(blade, random_vector(config, rng, spread))
    extra = rng.randrange(config.size)
    if not config.integer and rng.random() < 0.3 and extra not in blade:
        blade[extra] = rng.choice([1e-13, -1e-12, 0.0])  # negligible, of any grade
        blade = dict(sorted(blade.items()))
    return blade


def random_versor(config, model, rng, count):
    """A product of random vectors; axis vectors in the integer module, whose
    truncated factors are otherwise not unit vectors."""
    versor = {0: config.coefficient(rng.choice([1, 2, -3]))}
    for _ in range(count):
        if config.integer:
            vector = {1 << rng.randrange(config.dim): rng.choice([-2, -1, 1, 3])}
        else:
            vector = random_vector(config, rng, True)
        versor = model.gp(versor, vector)
    return versor


def _compare(config, module, model, name, *operands, **kwargs):
    def dyn(x):
        return [make(module, e) for e in x] if isinstance(x, list) else make(module, x)
    try:
        expected = model.call(name, *operands, **kwargs)
    except ModelError as e:
        with pytest.raises(RuntimeError) as info:
            getattr(module, name)(*map(dyn, operands), **kwargs)
        assert str(info.value) == str(e)
        return "error"
    assert_result(config, getattr(module, name)(*map(dyn, operands), **kwargs), expected)
    return "ok"


@pytest.mark.parametrize("seed", range(4))
def test_random_blades_match_the_model(algebra, seed):
    config, module = algebra
    model = BladeModel.of(config)
    rng = random.Random(seed * 7919 + config.dim)
    top = min(config.dim, 4)
    outcomes = []
    for _ in range(6 if config.dim < 10 else 2):
        a = random_blade(config, module, model, rng, rng.randint(1, top), spread=seed % 2 == 0)
        b = random_blade(config, module, model, rng, rng.randint(1, top), spread=seed % 2 == 0)
        v = random_blade(config, module, model, rng, 1)
        for name in ("blade_inverse", "blade_pseudo_inverse", "blade_factorize"):
            outcomes.append(_compare(config, module, model, name, a))
        outcomes.append(_compare(config, module, model, "join", a, b))
        outcomes.append(_compare(config, module, model, "meet", a, b))
        for name in ("blade_project", "blade_reject"):
            outcomes.append(_compare(config, module, model, name, v, b))
        for name in ("blade_project_vec", "blade_reject_vec"):
            outcomes.append(_compare(config, module, model, name, [v, a], b))
        versor = random_versor(config, model, rng, rng.randint(1, top))
        outcomes.append(_compare(config, module, model, "blade_factorize_versor", versor))
        outcomes.append(_compare(config, module, model, "blade_factorize_versor", versor,
                                 eps=1e-3, max_iterations=rng.randint(1, 6)))
    assert "ok" in outcomes


@pytest.mark.parametrize("seed", range(2))
def test_non_versors_match_the_model(algebra, seed):
    """Mixed multivectors mostly keep the passes going until the limit; the
    outcome, the limit's failure included, is the model's."""
    config, module = algebra
    if config.dim > 5:
        pytest.skip("the model's 64 passes take too long here")
    model = BladeModel.of(config)
    rng = random.Random(seed)
    for _ in range(15):
        a = {}
        for _ in range(rng.randint(2, 4)):
            value = rng.randint(-3, 3) if config.integer else rng.uniform(-1.0, 1.0)
            a[rng.randrange(1, config.size)] = value
        a = dict(sorted(a.items()))
        for limit in (64, 5):
            _compare(config, module, model, "blade_factorize_versor", a, max_iterations=limit)


# -- properties -----------------------------------------------------------------------------

def close(config, got, expected, tolerance=1e-9):
    keys = set(got) | set(expected)
    return all(abs(got.get(k, 0.0) - expected.get(k, 0.0)) <= tolerance for k in keys)


@pytest.mark.parametrize("config", modules_where(REAL))
@pytest.mark.parametrize("seed", range(3))
def test_properties(config, seed):
    """The wedge of the factors times the scale is the blade; A A^-1 = 1;
    join and meet contain / are contained in both operands; projection plus
    rejection is the operand; a versor is its scale times its factors."""
    module = load(config)
    model = BladeModel.of(config)
    rng = random.Random(seed)
    for _ in range(5):
        k = rng.randint(1, min(config.dim, 4))
        blade = make(module, random_blade(config, module, model, rng, k))
        if module.is_zero(blade) or not module.is_grade(blade, k):
            continue
        factors = module.blade_factorize(blade)
        assert len(factors) == k
        wedge = make(module, {0: 1.0})
        for f in factors:
            assert abs(module.magnitude(f) - 1.0) < 1e-12
            wedge = module.op(wedge, f)
        scale = module.sp(blade, module.rev(wedge)) / module.sp(wedge, module.rev(wedge))
        assert close(config, module.scale(wedge, scale).to_dict(), blade.to_dict())
        if abs(module.scalar(module.gp(blade, module.rev(blade)))) > 1e-6:
            assert close(config, module.gp(blade, module.blade_inverse(blade)).to_dict(), {0: 1.0})
        other = make(module, random_blade(config, module, model, rng, rng.randint(1, min(config.dim, 4))))
        if module.is_zero(other) or len(module.grades(other)) != 1:
            continue
        join = module.join(blade, other)
        for x in (blade, other):
            assert close(config, module.op(join, x).to_dict(), {})
        vector = make(module, random_vector(config, rng, True))
        parts = module.add(module.blade_project(vector, blade), module.blade_reject(vector, blade))
        assert close(config, parts.to_dict(), vector.to_dict())
        assert close(config, module.op(module.blade_project(vector, blade), blade).to_dict(), {})
    versor = make(module, random_versor(config, model, rng, 3))
    try:
        scale, factors = module.blade_factorize_versor(versor)
    except RuntimeError:  # a null factor among the random vectors
        return
    # each pass multiplies the rest by its factor on the right, leaving the scale
    rest = versor
    for f in factors:
        rest = module.gp(rest, f)
    assert close(config, rest.to_dict(), scale.to_dict(), 1e-9 * max(1.0, module.magnitude(versor)))


# -- the integer module's hostile inputs, in a child interpreter ---------------------------------

INT64_MIN, INT64_MAX = -2**63, 2**63 - 1
HUGE = [2**62, INT64_MAX, INT64_MIN, 3037000500, -3037000500, 2**32]

_CHILD = """
import importlib, json, sys
from math import inf, nan
sys.path[:0] = {path!r}
module = importlib.import_module({name!r})
def mv(d):
    x = module.DynMV()
    x.from_dict(d)
    return x
out = []
for fname, operands, kwargs in {calls!r}:
    args = [[mv(e) for e in op] if isinstance(op, list) else mv(op) for op in operands]
    try:
        getattr(module, fname)(*args, **kwargs)
        out.append("returned")
    except RuntimeError as e:
        out.append("RuntimeError")
print(json.dumps(out))
"""


def _integer_calls():
    calls = []
    rng = random.Random(5)
    for _ in range(40):
        a = {1 << rng.randrange(3): rng.choice(HUGE), rng.randrange(1, 8): rng.choice(HUGE)}
        b = {rng.randrange(1, 8): rng.choice(HUGE), rng.randrange(1, 8): rng.choice(HUGE)}
        v = {1 << rng.randrange(3): rng.choice(HUGE)}
        calls += [("blade_inverse", [a], {}), ("blade_pseudo_inverse", [a], {}),
                  ("blade_factorize", [a], {}), ("blade_factorize", [v], {}),
                  ("join", [a, b], {}), ("meet", [a, b], {}), ("join", [v, b], {}),
                  ("blade_factorize_versor", [a], {}), ("blade_factorize_versor", [v], {"eps": -1.0}),
                  ("blade_project", [v, b], {}), ("blade_reject_vec", [[v, a], b], {})]
    for eps in (float("nan"), float("inf"), float("-inf"), 2.0**63, -2.0**63, 1e300, -1e300, -0.5, 2.0**62):
        for a in ({1: 2}, {1: 2, 2: 2, 4: 2}, {3: INT64_MIN}):
            calls.append(("blade_factorize_versor", [a], {"eps": eps}))
    return calls


@pytest.mark.parametrize("config", modules_where(lambda c: c.integer))
def test_integer_overflow_never_crashes(config):
    """Wrapped sums of squares, q and d, INT64_MIN / -1 and eps outside the
    64-bit range: a result or a RuntimeError, never a crash; then the same
    calls agree with the model (which wraps the same way)."""
    calls = _integer_calls()
    script = _CHILD.format(path=[os.path.dirname(__file__)], name=config.name, calls=calls)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr[-3000:]
    assert len(json.loads(done.stdout.strip().splitlines()[-1])) == len(calls)
    module = load(config)
    model = BladeModel.of(config)
    for name, operands, kwargs in calls:
        _compare(config, module, model, name, *operands, **kwargs)


@pytest.mark.parametrize("config", modules_where(lambda c: c.integer))
@pytest.mark.parametrize("eps,expected", [
    (float("nan"), ({0: 2}, [{1: 1}])),  # NaN -> 0
    (float("inf"), ({0: 1}, [])),  # saturates to INT64_MAX: every part is discarded
    (1e300, ({0: 1}, [])),
    (2.0**63, ({0: 1}, [])),
    (float("-inf"), ({0: 2}, [{1: 1}])),
    (-2.0**63, ({0: 2}, [{1: 1}])),
    (-0.5, ({0: 2}, [{1: 1}])),
    (1.99, lines(FV_798, FV_829)),  # truncates to 1 = ||v||
])
def test_integer_eps_conversion(config, eps, expected):
    module = load(config)
    a = make(module, {1: 2})
    if isinstance(expected, str):
        with pytest.raises(RuntimeError) as info:
            module.blade_factorize_versor(a, eps)
        assert str(info.value) == expected
    else:
        assert_result(config, module.blade_factorize_versor(a, eps), expected)


# -- non-versors whose remainder never repeats exactly -----------------------------------------

_DRIFT_CHILD = """
import importlib, os, resource, sys
if not os.environ.get("GALG_SANITIZED"):
    resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
module = importlib.import_module({name!r})
a = module.DynMV()
a.from_dict({coeffs!r})
try:
    module.blade_factorize_versor(a, 1e-6, {limit!r})
    print("returned")
except RuntimeError as e:
    print(str(e))
"""


@pytest.mark.parametrize("config", modules_where(lambda c: not c.integer and c.dim >= 3))
@pytest.mark.parametrize("coeffs,limit", [
    # each pass rotates the remainder a little, and rounding keeps it from repeating
    ({1: 0.00010146445526970638, 2: -0.3959730927492222, 5: 2.3287092890081738, 7: -2.840554706625837}, -1),
    ({1: 0.00010146445526970638, 2: -0.3959730927492222, 5: 2.3287092890081738, 7: -2.840554706625837},
     2**31 - 1),
])
def test_drifting_non_versor_ends_at_the_pass_bound(config, coeffs, limit):
    """A large max_iterations still ends a non-versor in the line-729 failure
    after a bounded number of passes, not after billions of passes and a
    factor list larger than memory."""
    script = _DRIFT_CHILD.format(name=config.name, coeffs=coeffs, limit=limit)
    done = run_isolated(script)
    assert done.returncode == 0, done.stderr[-3000:]
    assert done.stdout.strip() == lines(FV_729, FV_829)
