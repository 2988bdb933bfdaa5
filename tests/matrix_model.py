"""Pure-Python models of the product matrices, tensors and blade-set
predictions, built from the blade rules of ga_model.Model one cell or one
pair at a time, and helpers that compare NumPy results bit for bit."""
import numpy as np

from ga_model import Model

INVOLUTIONS = {"id": None, "rev": "rev", "conj": "conj"}


def dtype_of(config):
    return np.int64 if config.integer else np.float64


def members(config, ids):
    """The model of a blade mask: the distinct ids of the algebra, ascending."""
    return sorted({i for i in ids if i < config.size})


def negates(model, involution, blade):
    return bool(involution) and model.inv_sign(involution)(blade)


def product_matrix(config, product, items, cols, rows, left_to_right=True, left_inv=None, right_inv=None):
    """The matrix of A o X (or X o A) over the column and row blades; items
    are A's (blade, coefficient) pairs that take part."""
    model = Model.of(config)
    cols, rows = members(config, cols), members(config, rows)
    if not cols or not rows:
        return np.zeros((0, 0), dtype_of(config))
    out = np.zeros((len(rows), len(cols)), dtype_of(config))
    position = {r: k for k, r in enumerate(rows)}
    rule = model.rule(product)
    for a, alpha in items:
        if negates(model, left_inv, a):
            alpha = -alpha
        for c, x in enumerate(cols):
            left, right = (a, x) if left_to_right else (x, a)
            ok, r, negative = rule(left, right)
            if ok and r in position:
                out[position[r], c] = -alpha if negative != negates(model, right_inv, x) else alpha
    return out


def product_tensor(config, product, a_ids, b_ids, c_ids, left_to_right=True, left_inv=None, right_inv=None,
                   c_inv=None):
    model = Model.of(config)
    A, B, C = members(config, a_ids), members(config, b_ids), members(config, c_ids)
    out = np.zeros((len(C), len(A), len(B)), dtype_of(config))
    position = {r: k for k, r in enumerate(C)}
    rule = model.rule(product)
    for i, a in enumerate(A):
        for j, b in enumerate(B):
            x, y = (a, b) if left_to_right else (b, a)
            ok, r, negative = rule(x, y)
            if ok and r in position:
                sign = negative ^ negates(model, left_inv, a) ^ negates(model, right_inv, b) ^ negates(model, c_inv, r)
                out[position[r], i, j] = -1 if sign else 1
    return out


def assert_array_same(observed, expected):
    """Same type, dtype, shape and bits (0.0 and -0.0 told apart); the array
    is C-ordered and owns its memory."""
    assert type(observed) is np.ndarray
    assert observed.dtype == expected.dtype, (observed.dtype, expected.dtype)
    assert observed.shape == expected.shape, (observed.shape, expected.shape)
    assert observed.flags.c_contiguous and observed.flags.owndata and observed.flags.writeable
    assert observed.tobytes() == expected.tobytes(), (observed, expected)


# Runs one call of the large module in a child interpreter whose address space
# is capped a few MiB above what it uses after start-up, so that the call's
# result array (8 MiB or more) cannot be allocated; prints the error's type
# and text. Sanitized builds reserve huge shadow regions, so the sanitizer run
# (which does not rebuild this module) must not run it.
_ALLOCATION_FAILURE_SCRIPT = """
import resource
import {name} as m
a = m.DynMV()
a.set(1, 1.0)
every = list(range(m.ALGEBRA_DIM))
m.product_matrix_gp(a, [1], [1])  # loads NumPy's interface before the cap
m.product_matrix_rev([1])
with open("/proc/self/status") as status:
    used = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, (used + (4 << 20), resource.RLIM_INFINITY))
try:
    {call}
except Exception as error:
    print(type(error).__name__)
    print(str(error))
else:
    print("no failure")
"""


def allocation_failure(config, call):
    """(type name, lines of the text) of ``call`` (source using m, a and
    every, all blade ids) when its matrix cannot be allocated."""
    from conftest import run_isolated
    done = run_isolated(_ALLOCATION_FAILURE_SCRIPT.format(name=config.name, call=call))
    assert done.returncode == 0, done.stderr
    kind, _, text = done.stdout.rstrip("\n").partition("\n")
    return kind, text.split("\n")
