"""The DynMV class: storage, conversions of its arguments, refusals, prune."""
import collections.abc
import json
import math
import os
import types

import numpy
import pytest

from conftest import ACTIVE, load, modules_where, run_isolated
from ga_api import assert_refused
from ga_model import INT64_MAX, INT64_MIN, assert_same, make

def test_new_instance_is_empty(algebra):
    config, module = algebra
    x = module.DynMV()
    assert x.blade_count() == 0
    assert x.to_dict() == {}
    value = x.get(5)
    assert value == 0 and type(value) is (int if config.integer else float)


@pytest.mark.parametrize("args", [({1: 2.0},), (None,), ("x",)], ids=["dict", "None", "str"])
def test_constructor_takes_no_arguments(algebra, args):
    _, module = algebra
    with pytest.raises(TypeError) as info:
        module.DynMV(*args)
    assert str(info.value).startswith(
        "__init__(): incompatible constructor arguments. The following argument types are supported:\n")


def test_constructor_refuses_another_instance(algebra):
    _, module = algebra
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        module.DynMV(module.DynMV())


def test_set_get_overwrite_and_count(algebra):
    config, module = algebra
    x = module.DynMV()
    x.set(1, config.coefficient(5))
    x.set(1, config.coefficient(-1))
    assert x.get(1) == -1 and type(x.get(1)) is type(config.coefficient(1))
    assert x.blade_count() == 1


def test_to_dict_is_ascending_whatever_the_order_of_set(algebra):
    config, module = algebra
    x = module.DynMV()
    for blade in [6, 0, 3, 2**32 - 1, 1, config.size]:
        x.set(blade, config.coefficient(blade % 7 + 1))
    d = x.to_dict()
    assert list(d) == sorted([6, 0, 3, 2**32 - 1, 1, config.size])
    assert x.blade_count() == 6
    assert all(type(k) is int for k in d)
    assert all(type(v) is type(config.coefficient(1)) for v in d.values())
    assert d is not x.to_dict()


def test_zero_is_stored_until_prune(algebra):
    config, module = algebra
    x = module.DynMV()
    x.set(3, config.coefficient(0))
    assert x.blade_count() == 1
    assert_same(x, {3: config.coefficient(0)})
    x.prune()
    assert x.blade_count() == 0


@pytest.mark.parametrize("value", [1e-15, -3e-13, 1e-12])
@pytest.mark.parametrize("config", modules_where(lambda c: not c.integer))
def test_get_returns_small_values_as_stored(config, value):
    x = load(config).DynMV()
    x.set(2, value)
    assert x.get(2) == value
    assert x.to_dict() == {2: value}


@pytest.mark.parametrize("blade,stored", [(0, 0), (2**32 - 1, 2**32 - 1), (True, 1),
                                          (numpy.int64(6), 6), (numpy.uint32(9), 9)],
                         ids=["zero", "max", "True", "numpy-int64", "numpy-uint32"])
def test_blade_id_accepted(algebra, blade, stored):
    config, module = algebra
    x = module.DynMV()
    x.set(blade, config.coefficient(2))
    assert list(x.to_dict()) == [stored]
    assert x.get(blade) == 2


@pytest.mark.parametrize("blade", [-1, 2**32, 1.0, 3.5, None, "1", numpy.float64(1.0)],
                         ids=["negative", "2**32", "float", "float-frac", "None", "str",
                              "numpy-float"])
def test_blade_id_refused(algebra, blade):
    config, module = algebra
    x = make(module, {4: config.coefficient(1)})
    assert_refused(lambda: x.set(blade, config.coefficient(2)), "set")
    assert_refused(lambda: x.get(blade), "get")
    assert_same(x, {4: config.coefficient(1)})


@pytest.mark.parametrize("value,stored", [(1, 1.0), (True, 1.0), (-2.5, -2.5),
                                          (numpy.float32(0.5), 0.5), (2**53 + 1, 2.0**53),
                                          (math.inf, math.inf)],
                         ids=["int", "bool", "float", "numpy-float32", "big-int", "inf"])
@pytest.mark.parametrize("config", modules_where(lambda c: not c.integer))
def test_real_value_accepted(config, value, stored):
    x = load(config).DynMV()
    x.set(0, value)
    assert_same(x, {0: stored})


@pytest.mark.parametrize("value", ["1", None, 1j, [1.0], 2**1024],
                         ids=["str", "None", "complex", "list", "too-large-int"])
@pytest.mark.parametrize("config", modules_where(lambda c: not c.integer))
def test_real_value_refused(config, value):
    x = load(config).DynMV()
    assert_refused(lambda: x.set(0, value), "set")
    assert x.blade_count() == 0


@pytest.mark.parametrize("value", [INT64_MIN, INT64_MAX, True, numpy.int64(-7)],
                         ids=["min", "max", "True", "numpy-int64"])
@pytest.mark.parametrize("config", modules_where(lambda c: c.integer))
def test_integer_value_accepted(config, value):
    x = load(config).DynMV()
    x.set(0, value)
    assert_same(x, {0: int(value)})


@pytest.mark.parametrize("value", [1.5, 2.0, 2**63, INT64_MIN - 1, None, "1",
                                   numpy.float64(3.0)],
                         ids=["float", "integral-float", "2**63", "below-min", "None", "str",
                              "numpy-float"])
@pytest.mark.parametrize("config", modules_where(lambda c: c.integer))
def test_integer_value_refused(config, value):
    x = load(config).DynMV()
    assert_refused(lambda: x.set(0, value), "set")
    assert x.blade_count() == 0


def test_keyword_arguments(algebra):
    config, module = algebra
    x = module.DynMV()
    x.set(value=config.coefficient(4), blade_id=2)
    assert x.get(blade_id=2) == 4
    x.from_dict(coeffs={1: config.coefficient(1)})
    assert_same(x, {1: config.coefficient(1)})


@pytest.mark.parametrize("value,kept", [
    (1e-12, False), (-1e-12, False), (0.0, False), (-0.0, False), (5e-13, False),
    (1.0000001e-12, True), (-1.0000001e-12, True), (math.nan, True), (math.inf, True),
    (-math.inf, True), (1.0, True)])
@pytest.mark.parametrize("config", modules_where(lambda c: not c.integer))
def test_prune_boundary(config, value, kept):
    x = load(config).DynMV()
    x.set(5, value)
    x.set(2, 3.0)
    x.prune()
    expected = {2: 3.0, 5: value} if kept else {2: 3.0}
    assert_same(x, expected)


@pytest.mark.parametrize("config", modules_where(lambda c: c.integer))
def test_prune_integer_removes_exactly_zeros(config):
    x = make(load(config), {0: 0, 1: 1, 2: -1, 3: 0, 9: INT64_MIN})
    x.prune()
    assert_same(x, {1: 1, 2: -1, 9: INT64_MIN})


def test_reset(algebra):
    config, module = algebra
    x = make(module, {0: config.coefficient(1), 7: config.coefficient(2), 2**31: config.coefficient(3)})
    x.reset()
    assert x.blade_count() == 0 and x.to_dict() == {}
    x.set(1, config.coefficient(1))
    assert_same(x, {1: config.coefficient(1)})


class PlainMapping(collections.abc.Mapping):
    def __init__(self, data):
        self._data = dict(data)

    def __getitem__(self, key):
        return self._data[key]

    def __iter__(self):
        return iter(self._data)

    def __len__(self):
        return len(self._data)


class DictSubclass(dict):
    def items(self):  # must not be used: a dict is read from its own storage
        raise AssertionError("items() called")


MAPPINGS = {
    "dict": dict,
    "mappingproxy": types.MappingProxyType,
    "abc-mapping": PlainMapping,
    "dict-subclass": DictSubclass,
}


@pytest.mark.parametrize("kind", list(MAPPINGS))
def test_from_dict_replaces_content(algebra, kind):
    config, module = algebra
    x = make(module, {7: config.coefficient(3)})
    x.from_dict(MAPPINGS[kind]({5: config.coefficient(1), 2: config.coefficient(0)}))
    d = x.to_dict()
    assert list(d) == [2, 5]
    assert_same(d, {2: config.coefficient(0), 5: config.coefficient(1)})


def test_from_dict_empty_clears(algebra):
    config, module = algebra
    x = make(module, {1: config.coefficient(1), 2: config.coefficient(2)})
    x.from_dict({})
    assert x.blade_count() == 0


def test_from_dict_keeps_out_of_algebra_ids(algebra):
    config, module = algebra
    x = module.DynMV()
    x.from_dict({2**32 - 1: config.coefficient(1), config.size: config.coefficient(2)})
    assert list(x.to_dict()) == [config.size, 2**32 - 1]


_BAD_MAPPINGS = [
    # (case, mapping, only in the integer module); 1 and 2 stand for coefficients
    ("str-value", {1: 1, 2: "x"}, False),
    ("None-value", {1: 1, 3: None}, False),
    ("negative-key", {1: 1, -1: 2}, False),
    ("key-2**32", {1: 1, 2**32: 2}, False),
    ("float-key", {1: 1, 2.0: 2}, False),
    ("None-key", {None: 1}, False),
    ("float-value", {1: 1, 2: 2.5}, True),
    ("value-2**63", {1: 1, 2: 2**63}, True),
]


@pytest.mark.parametrize("config,bad", [
    pytest.param(c, bad, id=f"{c.name}-{case}")
    for c in ACTIVE for case, bad, integer_only in _BAD_MAPPINGS if c.integer or not integer_only])
def test_from_dict_failure_changes_nothing(config, bad):
    module = load(config)
    bad = {k: (config.coefficient(v) if v in (1, 2) else v) for k, v in bad.items()}
    before = {0: config.coefficient(9), 6: config.coefficient(0)}
    x = make(module, before)
    assert_refused(lambda: x.from_dict(bad), "from_dict")
    assert_same(x, before)


@pytest.mark.parametrize("coeffs", [None, [(1, 2.0)], 5, "ab"], ids=["None", "pairs", "int", "str"])
def test_from_dict_refuses_non_mappings(algebra, coeffs):
    config, module = algebra
    x = make(module, {1: config.coefficient(1)})
    assert_refused(lambda: x.from_dict(coeffs), "from_dict")
    assert_same(x, {1: config.coefficient(1)})


class Boom(Exception):
    pass


class RaisingMapping(PlainMapping):
    def items(self):
        raise Boom("items failed")


def test_from_dict_mapping_error_propagates(algebra):
    config, module = algebra
    x = make(module, {1: config.coefficient(1)})
    with pytest.raises(Boom, match="items failed"):
        x.from_dict(RaisingMapping({2: config.coefficient(2)}))
    assert_same(x, {1: config.coefficient(1)})


_CHANGING_MAPPING_SCRIPT = """
import importlib, json
module = importlib.import_module({name!r})
integer = {integer!r}


def fresh(n):
    # A coefficient object that nothing but the mapping refers to.
    return int(str(n)) if integer else float(str(n) + ".5")


class Hostile:
    # A key or value whose conversion first runs ``action``.
    def __init__(self, number, action):
        self.number, self.action = number, action

    def __index__(self):
        self.action()
        return self.number

    def __float__(self):
        self.action()
        return float(self.number)  # a real module's value: n + 0.5 already


class Subclass(dict):
    pass


def key_clears(d):
    d[Hostile(3, d.clear)] = fresh(1000)
    d[70000] = fresh(1001)


def value_clears(d):
    d[3] = fresh(1000)
    d[70000] = Hostile(fresh(1001), d.clear)
    d[80000] = fresh(1002)


def key_adds(d):
    d[Hostile(3, lambda: d.update((i, fresh(i)) for i in range(100, 200)))] = fresh(1000)
    d[70000] = fresh(1001)


out = {{}}
for case in (key_clears, value_clears, key_adds):
    for kind in (dict, Subclass):
        d = kind()
        case(d)
        x = module.DynMV()
        x.from_dict(d)
        out[case.__name__ + "-" + kind.__name__] = sorted(x.to_dict().items())
        del d, x
print(json.dumps(out))
"""

_CHANGING_MAPPING_RESULTS = {
    # The pairs of the mapping as it was at the call, as (id, n) with the
    # coefficient n in the integer module and n + 0.5 in the real ones.
    "key_clears": [(3, 1000), (70000, 1001)],
    "value_clears": [(3, 1000), (70000, 1001), (80000, 1002)],
    "key_adds": [(3, 1000), (70000, 1001)],
}


def test_from_dict_survives_a_mapping_changed_by_its_own_conversion(algebra):
    """Converting a key or value may run the caller's code, which may clear or
    grow the dict: the pairs present at the call are still read, none freed
    under the conversion."""
    config, _ = algebra
    done = run_isolated(_CHANGING_MAPPING_SCRIPT.format(name=config.name, integer=config.integer))
    assert done.returncode == 0, done.stderr[-3000:]
    outcome = json.loads(done.stdout.strip().splitlines()[-1])

    for case, pairs in _CHANGING_MAPPING_RESULTS.items():
        expected = [[k, n if config.integer else n + 0.5] for k, n in pairs]
        for kind in ("dict", "Subclass"):
            assert outcome[f"{case}-{kind}"] == expected, (case, kind)


_PICKLE_SCRIPT = """
import copy, importlib, json, pickle
module = importlib.import_module({name!r})
x = module.DynMV()
x.set(1, 1)
calls = {{f"protocol-{{p}}": (lambda p=p: pickle.dumps(x, p))
         for p in range(pickle.HIGHEST_PROTOCOL + 1)}}
calls.update({{f"python-pickler-{{p}}": (lambda p=p: pickle._dumps(x, p)) for p in (0, 1, 2)}})
calls.update({{"copy": lambda: copy.copy(x), "deepcopy": lambda: copy.deepcopy(x)}})
out = {{}}
for case, call in calls.items():
    try:
        call()
        out[case] = "no error"
    except Exception as e:
        out[case] = [type(e).__name__, str(e)]
print(json.dumps(out))
"""


def test_pickling_is_refused_by_every_protocol(algebra):
    """Protocols 0 and 1 once aborted the interpreter; every protocol and both
    copies now fail with the TypeError that protocol 2 always gave."""
    config, _ = algebra
    done = run_isolated(_PICKLE_SCRIPT.format(name=config.name))
    assert done.returncode == 0, done.stderr[-3000:]
    outcome = json.loads(done.stdout.strip().splitlines()[-1])
    refusal = ["TypeError", f"cannot pickle '{config.name}.DynMV' object"]
    assert outcome and all(result == refusal for result in outcome.values()), outcome


def test_methods_through_the_class(algebra):
    config, module = algebra
    x = module.DynMV()
    module.DynMV.set(x, 3, config.coefficient(2))
    assert module.DynMV.get(x, 3) == 2
    assert module.DynMV.blade_count(x) == 1
    assert_refused(lambda: module.DynMV.get(None, 3), "get")
    assert_refused(lambda: module.DynMV.blade_count(object()), "blade_count")


def test_methods_refuse_another_modules_instance(algebra):
    config, module = algebra
    others = [c for c in ACTIVE if c.name != config.name]
    if not others:
        pytest.skip("only one module under test")
    other = load(others[0]).DynMV()
    assert_refused(lambda: module.DynMV.blade_count(other), "blade_count")
    assert_refused(lambda: module.DynMV.to_dict(other), "to_dict")


def test_instances_take_no_new_attributes(algebra):
    _, module = algebra
    x = module.DynMV()
    with pytest.raises(AttributeError):
        x.extra = 1


def test_no_operators(algebra):
    _, module = algebra
    x, y = module.DynMV(), module.DynMV()
    with pytest.raises(TypeError):
        x + y
    assert x != y and x == x


def test_subclass_must_call_base_init(algebra):
    _, module = algebra

    class Bad(module.DynMV):
        def __init__(self):
            pass

    with pytest.raises(TypeError) as info:
        Bad()
    assert str(info.value).endswith(".__init__() must be called when overriding __init__")


def test_subclass_instances_work_as_dynmv(algebra):
    config, module = algebra

    class Sub(module.DynMV):
        pass

    x = Sub()
    x.set(1, config.coefficient(2))
    assert_same(x, {1: config.coefficient(2)})
    result = module.scale(x, 3)
    assert type(result) is module.DynMV
    assert_same(result, {1: config.coefficient(6)})


def test_uninitialised_instance_refused_by_every_method(algebra):
    config, module = algebra
    x = module.DynMV.__new__(module.DynMV)
    calls = {
        "set": lambda: x.set(1, config.coefficient(1)),
        "get": lambda: x.get(1),
        "to_dict": lambda: x.to_dict(),
        "from_dict": lambda: x.from_dict({1: config.coefficient(1)}),
        "blade_count": lambda: x.blade_count(),
        "reset": lambda: x.reset(),
        "prune": lambda: x.prune(),
    }
    for name, call in calls.items():
        assert_refused(call, name)


_UNINIT_SCRIPT = """
import json, sys
sys.path[:0] = {path!r}
import importlib
from ga_api import arguments, function_names, sample_args
from conftest import BY_NAME
config = BY_NAME[{name!r}]
module = importlib.import_module(config.name)
out = {{}}
for fname in function_names(config):
    if not hasattr(module, fname):
        continue
    args = arguments(config, fname)
    for slot, (aname, kind) in enumerate(args):
        if kind != "mv":
            continue
        call = sample_args(config, module, fname)
        call[slot] = module.DynMV.__new__(module.DynMV)
        try:
            getattr(module, fname)(*call)
            out[fname + ":" + aname] = "returned"
        except Exception as e:
            out[fname + ":" + aname] = type(e).__name__
print(json.dumps(out))
"""


def test_uninitialised_instance_refused_by_every_function(algebra):
    config, _ = algebra
    script = _UNINIT_SCRIPT.format(path=[os.path.dirname(__file__)], name=config.name)
    done = run_isolated(script)
    assert done.returncode == 0, done.stderr[-2000:]
    outcome = json.loads(done.stdout.strip().splitlines()[-1])
    assert outcome, "no function registered"
    wrong = {k: v for k, v in outcome.items() if v != "TypeError"}
    assert not wrong, wrong
