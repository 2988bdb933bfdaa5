"""The module frame: constants, attribute order, docstrings, re-import."""
import importlib
import os
import subprocess
import sys

import pytest

from conftest import ACTIVE, BY_NAME, load
from ga_api import (CONSTANTS, INTEGER_ONLY, METHODS, arguments, docstring, function_order,
                    function_params)

EXPECTED_CONSTANTS = {
    # name: (VECTOR_SPACE_DIM, ALGEBRA_DIM, SIGNATURE, PSEUDOSCALAR_ID)
    "galg_g30_integer": (3, 8, 0, 7),
    "galg_g20_real": (2, 4, 0, 3),
    "galg_g30_real": (3, 8, 0, 7),
    "galg_g40_real": (4, 16, 0, 15),
    "galg_g31_real": (4, 16, 8, 15),
    "galg_g41_real": (5, 32, 16, 31),
    "galg_g60_real": (6, 64, 0, 63),
    "galg_g10_0_real": (10, 1024, 0, 1023),
}

UINT = "typing.SupportsInt | typing.SupportsIndex"
REAL_COEF = "typing.SupportsFloat | typing.SupportsIndex"


def test_constants(algebra):
    config, module = algebra
    values = tuple(getattr(module, name) for name in CONSTANTS)
    assert values == EXPECTED_CONSTANTS[config.name]
    assert all(type(v) is int for v in values)


def test_module_and_class_have_no_docstring(algebra):
    _, module = algebra
    assert module.__doc__ is None
    assert module.DynMV.__doc__ is None


def test_class_names(algebra):
    config, module = algebra
    assert module.DynMV.__name__ == "DynMV"
    assert module.DynMV.__qualname__ == "DynMV"
    assert module.DynMV.__module__ == config.name


def test_attribute_order(algebra):
    """Constants, then DynMV, then the functions in their registration order;
    nothing else. Only the functions built so far are present, so their
    relative order is compared with the full list."""
    config, module = algebra
    names = [n for n in vars(module) if not n.startswith("__")]
    assert names[:5] == CONSTANTS + ["DynMV"]
    functions = names[5:]
    order = function_order(config)
    assert set(functions) <= set(order), set(functions) - set(order)
    assert functions == [n for n in order if n in functions]


def test_class_members(algebra):
    _, module = algebra
    members = [n for n in vars(module.DynMV) if not n.startswith("__") or n == "__init__"]
    assert [n for n in members if n != "_pybind11_conduit_v1_"] == METHODS


def _method_signatures(config):
    cls = f"{config.name}.DynMV"
    coef = UINT if config.integer else REAL_COEF
    value = "int" if config.integer else "float"
    return {
        "__init__": f"__init__(self: {cls}) -> None",
        "set": f"set(self: {cls}, blade_id: {UINT}, value: {coef}) -> None",
        "get": f"get(self: {cls}, blade_id: {UINT}) -> {value}",
        "to_dict": f"to_dict(self: {cls}) -> dict[int, {value}]",
        "from_dict": f"from_dict(self: {cls}, coeffs: collections.abc.Mapping[{UINT}, {coef}]) -> None",
        "blade_count": f"blade_count(self: {cls}) -> int",
        "reset": f"reset(self: {cls}) -> None",
        "prune": f"prune(self: {cls}) -> None",
    }


@pytest.mark.parametrize("method", METHODS)
def test_method_doc_is_the_signature_line(algebra, method):
    config, module = algebra
    assert getattr(module.DynMV, method).__doc__ == _method_signatures(config)[method] + "\n"


FULL_DOCS = [
    ("galg_g31_real", "gp",
     "gp(a: galg_g31_real.DynMV, b: galg_g31_real.DynMV) -> galg_g31_real.DynMV\n\n"
     "Geometric product: a * b\n"),
    ("galg_g30_integer", "gp",
     "gp(a: galg_g30_integer.DynMV, b: galg_g30_integer.DynMV) -> galg_g30_integer.DynMV\n\n"
     "Geometric product: a * b (integer arithmetic)\n"),
    ("galg_g30_integer", "ip",
     "ip(a: galg_g30_integer.DynMV, b: galg_g30_integer.DynMV) -> galg_g30_integer.DynMV\n\n"
     "Inner product: a | b (integer arithmetic)\n"),
    ("galg_g20_real", "scale",
     "scale(a: galg_g20_real.DynMV, s: typing.SupportsFloat | typing.SupportsIndex)"
     " -> galg_g20_real.DynMV\n\nScalar scaling: s * a.\n"),
    ("galg_g30_integer", "scale",
     "scale(a: galg_g30_integer.DynMV, s: typing.SupportsInt | typing.SupportsIndex)"
     " -> galg_g30_integer.DynMV\n\nScalar scaling: s * a.\n"),
    ("galg_g41_real", "gp_rev",
     "gp_rev(a: galg_g41_real.DynMV, rev_a: bool, b: galg_g41_real.DynMV, rev_b: bool)"
     " -> galg_g41_real.DynMV\n\nGeometric product with optional reverse on operands.\n"),
    ("galg_g40_real", "project_onto_mask",
     "project_onto_mask(a: galg_g40_real.DynMV, ids: collections.abc.Sequence["
     "typing.SupportsInt | typing.SupportsIndex]) -> galg_g40_real.DynMV\n\n"
     "Restrict a to the given blade ids (exact membership).\n"),
    ("galg_g60_real", "is_grade",
     "is_grade(a: galg_g60_real.DynMV, grade: typing.SupportsInt | typing.SupportsIndex)"
     " -> bool\n\nReturn True if all non-zero blades of the multivector are of the given grade.\n"),
    ("galg_g30_integer", "magnitude",
     "magnitude(a: galg_g30_integer.DynMV) -> float\n\n"
     "Return sqrt(sum of squared coefficients).\n"),
    ("galg_g30_integer", "sp",
     "sp(a: galg_g30_integer.DynMV, b: galg_g30_integer.DynMV) -> int\n\n"
     "Scalar product (scalar part of geometric product).\n"),
    ("galg_g10_0_real", "grades",
     "grades(a: galg_g10_0_real.DynMV) -> list[int]\n\n"
     "Return the list of grades present in this multivector (0..dim), sorted ascending.\n"),
    ("galg_g31_real", "scalar",
     "scalar(a: galg_g31_real.DynMV) -> float\n\nReturn the scalar coefficient of a.\n"),
    ("galg_g30_integer", "product_matrix_gp",
     "product_matrix_gp(a: galg_g30_integer.DynMV, col_ids: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex], row_ids: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex], "
     "left_to_right: bool = True, left_inv: str = 'id', right_inv: str = 'id') -> numpy.typing.NDArray[numpy.int64]"
     "\n\nBuild geometric product matrix M: M*vec(X)=vec(A*X) (or X*A).\n"),
    ("galg_g31_real", "product_tensor_ip",
     "product_tensor_ip(a_ids: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex], b_ids: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex], c_ids: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex], left_to_right: bool = True, left_inv: str = 'id', "
     "right_inv: str = 'id', c_inv: str = 'id', _product: str = 'ip') -> numpy.typing.NDArray[numpy.float64]"
     "\n\nBuild the 3D inner-product tensor O[k,i,j] from blade masks.\n"),
    ("galg_g41_real", "product_matrix_array_op",
     "product_matrix_array_op(mvs: collections.abc.Sequence[galg_g41_real.DynMV], col_ids: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex], row_ids: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex], "
     "left_to_right: bool = True) -> numpy.typing.NDArray[numpy.float64]"
     "\n\nBuild stacked outer product matrix from list of MVs.\n"),
    ("galg_g20_real", "product_blade_mask_gp",
     "product_blade_mask_gp(a: galg_g20_real.DynMV, col_ids: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex], left_to_right: bool = True, "
     "complete: bool = False) -> list[int]\n\nPredict output blade ids of geometric product A*X (or X*A).\n"),
    ("galg_g30_integer", "blade_mask",
     "blade_mask(a: galg_g30_integer.DynMV, only_nonzero: bool = True) -> list[int]"
     "\n\nReturn sorted list of blade ids present in a.\n"),
]


@pytest.mark.parametrize("name,function,doc", [
    pytest.param(n, f, d, id=f"{n}-{f}") for n, f, d in FULL_DOCS if n in BY_NAME])
def test_whole_doc(name, function, doc):
    module = load(BY_NAME[name])
    if not hasattr(module, function):
        pytest.fail(f"{function} is not registered")
    assert getattr(module, function).__doc__ == doc


@pytest.mark.parametrize("config,function", function_params())
def test_function_docstring(config, function):
    """Signature line naming the arguments in order, a blank line, the text."""
    module = load(config)
    f = getattr(module, function, None)
    assert f is not None, f"{function} is not registered"
    signature, text = f.__doc__.split("\n\n", 1)
    assert text == docstring(config, function) + "\n"
    names = [n for n, _ in arguments(config, function)]
    assert signature.startswith(function + "(")
    params = signature[len(function) + 1:signature.rindex(") -> ")]
    assert [p.split(":")[0] for p in params.split(", ")] == names


def test_integer_only_functions_absent_elsewhere(algebra):
    config, module = algebra
    present = {n for n in INTEGER_ONLY if hasattr(module, n)}
    assert present == (INTEGER_ONLY if config.integer else set())


def test_reimport_returns_the_same_module(algebra):
    config, module = algebra
    cls = module.DynMV
    del sys.modules[config.name]
    try:
        again = importlib.import_module(config.name)
    finally:
        sys.modules[config.name] = module
    assert again is module
    assert again.DynMV is cls


def test_each_module_has_its_own_class():
    classes = [load(c).DynMV for c in ACTIVE]
    assert len(set(map(id, classes))) == len(classes)



def test_isolated_subinterpreter_refuses_the_module(algebra):
    """The modules declare that they do not support sub-interpreters."""
    config, _ = algebra
    script = (
        "import _interpreters\n"
        f"error = _interpreters.run_string(_interpreters.create(), 'import {config.name}')\n"
        "print(error.type.__name__, error.msg)\n"
    )
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, check=True)
    assert out.stdout.strip() == f"ImportError module {config.name} does not support loading in subinterpreters"
