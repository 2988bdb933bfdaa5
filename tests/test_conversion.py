"""Arguments and results of the module functions: what each kind of argument
accepts and refuses, keywords, and that no call changes its arguments."""
import json
import os
import re
import subprocess
import sys

import numpy
import pytest

from conftest import ACTIVE, load, modules_where
from ga_api import FUNCTIONS, arguments, assert_refused, function_names, function_params, sample_args
from ga_model import INT64_MIN, assert_same, make

def _mv_slots():
    return [pytest.param(c, name, slot, id=f"{c.name}-{name}-{slot}")
            for c in ACTIVE for name in function_names(c)
            for slot, (_, kind) in enumerate(arguments(c, name)) if kind == "mv"]


class Unrelated:
    pass


@pytest.mark.parametrize("config,name,slot", _mv_slots())
def test_dynmv_arguments_refuse_other_objects(config, name, slot):
    module = load(config)
    f = getattr(module, name)
    bad = [None, 5, "a", {1: 1.0}, Unrelated()]
    others = [c for c in ACTIVE if c.name != config.name]
    if others:
        bad.append(load(others[0]).DynMV())
    for value in bad:
        args = sample_args(config, module, name)
        args[slot] = value
        assert_refused(lambda: f(*args), name)


def test_refusal_message(algebra):
    config, module = algebra
    x = module.DynMV()
    with pytest.raises(TypeError) as info:
        module.gp(x, None)
    cls = f"{config.name}.DynMV"
    assert re.fullmatch(
        re.escape(f"gp(): incompatible function arguments. The following argument types are supported:\n"
                  f"    1. (a: {cls}, b: {cls}) -> {cls}\n\nInvoked with: <{cls} object at ")
        + r"0x[0-9a-f]+>, None", str(info.value)), str(info.value)


@pytest.mark.parametrize("name", ["grade_proj", "is_grade"])
def test_grade_argument(algebra, name):
    config, module = algebra
    x = make(module, {0: config.coefficient(2), 1: config.coefficient(3), 3: config.coefficient(4)})
    f = getattr(module, name)
    for grade in (2.0, 1.5, -1, 2**32, None, "1", numpy.float64(1.0)):
        assert_refused(lambda: f(x, grade), name)
    assert canonical_result(f(x, True)) == canonical_result(f(x, 1))
    assert canonical_result(f(x, numpy.int64(2))) == canonical_result(f(x, 2))
    f(x, 2**32 - 1)


def canonical_result(value):
    return value.to_dict() if hasattr(value, "to_dict") else value


@pytest.mark.parametrize("config", modules_where(lambda c: not c.integer))
def test_scale_factor_in_double_modules(config):
    module = load(config)
    x = make(module, {1: 1.5})
    assert_same(module.scale(x, 2), {1: 3.0})
    assert_same(module.scale(x, True), {1: 1.5})
    assert_same(module.scale(x, numpy.float32(0.5)), {1: 0.75})
    for s in ("2", None, 1j, [2.0]):
        assert_refused(lambda: module.scale(x, s), "scale")


@pytest.mark.parametrize("config", modules_where(lambda c: c.integer))
def test_scale_factor_in_integer_module(config):
    module = load(config)
    x = make(module, {1: 3})
    assert_same(module.scale(x, 2), {1: 6})
    assert_same(module.scale(x, numpy.int64(-2)), {1: -6})
    assert_same(module.scale(x, INT64_MIN), {1: INT64_MIN})  # 3 * MIN wraps to MIN
    for s in (2.0, 2.5, 2**63, INT64_MIN - 1, "2", None):
        assert_refused(lambda: module.scale(x, s), "scale")


class Truthy:
    def __init__(self, value):
        self.value = value

    def __bool__(self):
        return self.value


class BadTruth:
    def __bool__(self):
        raise ValueError("no truth")


FLAG_NAMES = ["gp_rev", "gp_conj", "ip_rev", "ip_conj", "op_rev", "op_conj"]
FALSE_FLAGS = [False, None, 0, 0.0, numpy.bool_(False), Truthy(False)]
TRUE_FLAGS = [True, 2, -1.5, numpy.bool_(True), Truthy(True), numpy.int32(1)]
REFUSED_FLAGS = ["yes", "", [], [1], (), {}, object(), BadTruth()]


@pytest.mark.parametrize("name", FLAG_NAMES)
def test_truth_value_arguments(algebra, name):
    config, module = algebra
    f = getattr(module, name)
    a = make(module, {3: config.coefficient(2), 1: config.coefficient(1)})
    b = make(module, {7 % config.size: config.coefficient(3), 2: config.coefficient(5)})
    results = {(fa, fb): f(a, fa, b, fb).to_dict() for fa in (False, True) for fb in (False, True)}
    for value in FALSE_FLAGS + TRUE_FLAGS:
        truth = any(value is t for t in TRUE_FLAGS)
        assert_same(f(a, value, b, False), results[(truth, False)])
        assert_same(f(a, True, b, value), results[(True, truth)])
    for value in REFUSED_FLAGS:
        assert_refused(lambda: f(a, value, b, True), name)
        assert_refused(lambda: f(a, False, b, value), name)


def _gen(values):
    yield from values


class Boom(Exception):
    pass


def _raising_generator():
    yield 1
    raise Boom("generator failed")


ACCEPTED_IDS = {
    "list": lambda: [1, 2],
    "tuple": lambda: (2, 1),
    "range": lambda: range(1, 3),
    "set": lambda: {1, 2},
    "frozenset": lambda: frozenset({2, 1}),
    "generator": lambda: (i for i in (1, 2)),
    "generator-function": lambda: _gen([2, 1, 2]),
    "dict-keys": lambda: {1: "x", 2: "y"}.keys(),
    "dict-values": lambda: {"x": 1, "y": 2}.values(),
    "map": lambda: map(int, ["1", "2"]),
    "numpy-int-array": lambda: numpy.array([1, 2], dtype=numpy.int64),
    "bytearray": lambda: bytearray([1, 2]),
    "numpy-ints-in-list": lambda: [numpy.int64(1), numpy.uint8(2)],
    "bools": lambda: [True, 2],
}

REFUSED_IDS = {
    "dict": lambda: {1: 1, 2: 2},
    "str": lambda: "12",
    "bytes": lambda: b"\x01\x02",
    "None": lambda: None,
    "iterator": lambda: iter([1, 2]),
    "zip": lambda: zip([1], [2]),
    "dict-items": lambda: {1: 2}.items(),
    "float-element": lambda: [1, 2.0],
    "negative": lambda: [1, -1],
    "too-large": lambda: [1, 2**32],
    "None-element": lambda: [1, None],
    "numpy-float-array": lambda: numpy.array([1.0, 2.0]),
    "int": lambda: 3,
}


@pytest.mark.parametrize("kind", list(ACCEPTED_IDS))
def test_id_sequences_accepted(algebra, kind):
    config, module = algebra
    x = make(module, {0: config.coefficient(1), 1: config.coefficient(2), 2: config.coefficient(3), 3: config.coefficient(4)})
    assert_same(module.project_onto_mask(x, ACCEPTED_IDS[kind]()), {1: config.coefficient(2), 2: config.coefficient(3)})


@pytest.mark.parametrize("kind", list(REFUSED_IDS))
def test_id_sequences_refused(algebra, kind):
    config, module = algebra
    x = make(module, {1: config.coefficient(2)})
    assert_refused(lambda: module.project_onto_mask(x, REFUSED_IDS[kind]()), "project_onto_mask")


def test_id_sequences_edge_cases(algebra):
    config, module = algebra
    x = make(module, {0: config.coefficient(1), 1: config.coefficient(2)})
    assert_same(module.project_onto_mask(x, zip()), {})
    assert_same(module.project_onto_mask(x, {}.items()), {})
    assert_same(module.project_onto_mask(x, [0, 0, 2**32 - 1]), {0: config.coefficient(1)})
    with pytest.raises(Boom, match="generator failed"):
        module.project_onto_mask(x, _raising_generator())


def test_keyword_arguments(algebra):
    config, module = algebra
    x = make(module, {1: config.coefficient(1)})
    y = make(module, {2: config.coefficient(1)})
    assert_same(module.gp(b=y, a=x), {3: config.coefficient(1)})
    assert_same(module.gp_rev(a=x, rev_a=False, b=module.gp(x, y), rev_b=True), {2: config.coefficient(-1)})
    assert_same(module.scale(s=2, a=x), {1: config.coefficient(2)})
    assert_same(module.vp(b=y, versor=x), {2: config.coefficient(-1)})
    assert_same(module.project_onto_mask(ids=[1], a=x), {1: config.coefficient(1)})
    assert module.is_grade(grade=1, a=x) is True


@pytest.mark.parametrize("call", [
    lambda m, x: m.gp_rev(x, True, x),
    lambda m, x: m.gp(x),
    lambda m, x: m.gp(x, x, x),
    lambda m, x: m.gp(x, c=x),
    lambda m, x: m.gp(x, a=x),
    lambda m, x: m.neg(),
    lambda m, x: m.grade_proj(x),
], ids=["missing-flag", "missing-b", "extra", "unknown-keyword", "twice", "none", "missing-grade"])
def test_argument_count(algebra, call):
    _, module = algebra
    with pytest.raises(TypeError, match="incompatible function arguments"):
        call(module, module.DynMV())


# Functions that refuse these operands (ids outside the algebra) with a
# RuntimeError; their operands must stay unchanged all the same.
_REFUSE_OUTSIDE_IDS = {"inv", "solve_mod"}


@pytest.mark.parametrize("config,name", function_params())
def test_calls_change_no_argument(config, name):
    """Operands with stored zeros, negligible and out-of-algebra entries are
    left exactly as they were; a DynMV result is a new object."""
    module = load(config)
    a = {0: config.coefficient(0), 1: config.coefficient(2), 3: config.coefficient(-1), config.size: config.coefficient(5)}
    b = {1: config.coefficient(3), 2: config.coefficient(0), 3: config.coefficient(4)}
    if not config.integer:
        a[2] = 1e-13
        b[0] = -1e-12
    x, y = make(module, a), make(module, b)
    args = sample_args(config, module, name)
    mvs = iter([x, y])
    args = [next(mvs) if kind == "mv" else v for v, (_, kind) in zip(args, arguments(config, name))]
    if name in _REFUSE_OUTSIDE_IDS:
        with pytest.raises(RuntimeError, match="blade id outside the algebra"):
            getattr(module, name)(*args)
        assert_same(x, a)
        assert_same(y, b)
        return
    try:
        result = getattr(module, name)(*args)
    except RuntimeError:  # operands that the function refuses must stay unchanged too
        result = None
    assert_same(x, a)
    assert_same(y, b)
    if FUNCTIONS[name][1] == "mv" and result is not None:
        assert type(result) is module.DynMV
        assert result is not x and result is not y
        result.set(1, config.coefficient(99))
        assert_same(x, a)


@pytest.mark.parametrize("name", ["add", "sub", "gp", "sp", "project_onto", "gp_rev", "vp"])
def test_same_object_twice(algebra, name):
    config, module = algebra
    a = {0: config.coefficient(2), 1: config.coefficient(3), 3: config.coefficient(-1)}
    x = make(module, a)
    args = [x if kind == "mv" else v
            for v, (_, kind) in zip(sample_args(config, module, name), FUNCTIONS[name][0])]
    expected = getattr(module, name)(*[make(module, a) if v is x else v for v in args])
    assert canonical_result(getattr(module, name)(*args)) == canonical_result(expected)
    assert_same(x, a)


_OUTSIDE_SCRIPT = """
import json, sys
sys.path[:0] = {path!r}
import importlib
from ga_api import TEXT_DEFAULTS, arguments, function_names, sample_args
from conftest import BY_NAME
config = BY_NAME[{name!r}]
module = importlib.import_module(config.name)
one = (lambda v: int(v)) if config.integer else (lambda v: float(v))
big = [config.size, config.size + 3, config.size * 2 - 1, 1 << 31, 2**32 - 1]
operands = []
for extra in ([], big[:2], big):
    x = module.DynMV()
    x.set(1, one(2))
    x.set(config.size - 1, one(3))
    for i, blade in enumerate(extra):
        x.set(blade, one(i + 1))
    operands.append(x)
out = {{}}
for fname in function_names(config):
    if not hasattr(module, fname):
        continue
    args = arguments(config, fname)
    for x in operands[1:]:
        for y in operands:
            for grade in (1, 31, 32):
                for ids in ([1], big, big + [0, 1]):
                    call = []
                    mvs = iter([x, y])
                    for aname, kind in args:
                        if kind == "mv":
                            call.append(next(mvs))
                        elif kind == "flag":
                            call.append(grade != 1)
                        elif kind in ("uint", "mod"):
                            call.append(grade)
                        elif kind == "coef":
                            call.append(3)
                        elif kind == "mvs":
                            call.append([x, y])
                        elif kind == "text":
                            call.append(TEXT_DEFAULTS[aname])
                        elif kind == "float":
                            call.append(1e-6)
                        elif kind == "int":
                            call.append(64)
                        else:
                            call.append(ids)
                    try:
                        getattr(module, fname)(*call)
                        out[fname] = "returned"
                    except Exception as e:
                        out[fname] = type(e).__name__
print(json.dumps(out))
"""


def test_ids_outside_the_algebra_never_crash(algebra):
    """Any result or exception is acceptable; the interpreter must survive."""
    config, _ = algebra
    script = _OUTSIDE_SCRIPT.format(path=[os.path.dirname(__file__)], name=config.name)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          timeout=300)
    assert done.returncode == 0, done.stderr[-3000:]
    outcome = json.loads(done.stdout.strip().splitlines()[-1])
    assert outcome, "no function registered"
