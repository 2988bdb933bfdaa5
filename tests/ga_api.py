"""What the algebra modules register: names, argument kinds, docstrings.

The argument kinds are
  mv    a DynMV of the module
  flag  a truth value
  uint  an unsigned 32-bit integer (blade id, grade)
  mod   a modulus: an unsigned 32-bit integer
  coef  a coefficient (float; int in the integer module)
  ids   a sequence of blade ids
  mvs   a sequence of DynMV of the module
  text  a selector text (str, or bytes read as raw bytes)
  float a float (eps)
  int   a signed 32-bit integer (max_iterations)
"""
import pytest

from conftest import ACTIVE

CONSTANTS = ["VECTOR_SPACE_DIM", "ALGEBRA_DIM", "SIGNATURE", "PSEUDOSCALAR_ID"]

METHODS = ["__init__", "set", "get", "to_dict", "from_dict", "blade_count", "reset", "prune"]

_ORDER_HEAD = ["gp", "op", "ip", "inv"]
_ORDER_ELEMENTWISE = [
    "add", "sub", "neg", "scale", "rev", "vp", "conj", "grade_proj", "scalar",
    "complement", "dual", "ldual", "magnitude_sq", "magnitude", "is_zero",
    "is_scalar", "grades", "is_grade", "sp", "project_onto", "project_onto_mask",
    "gp_rev", "gp_conj", "ip_rev", "ip_conj", "op_rev", "op_conj",
]
_ORDER_BLADES = [
    "blade_inverse", "blade_pseudo_inverse", "blade_factorize", "join", "meet",
    "blade_factorize_versor", "blade_project", "blade_project_vec",
    "blade_reject", "blade_reject_vec",
]
_ORDER_MASKS = [
    "product_blade_mask_gp_a", "product_blade_mask_ip_a", "product_blade_mask_op_a",
    "product_blade_mask_inv_gp", "product_blade_mask_inv_ip", "product_blade_mask_inv_op",
]
_ORDER_MATRICES = [
    "blade_mask", "product_blade_mask_gp", "product_blade_mask_ip",
    "product_blade_mask_op", "to_matrix", "to_matrix_batch", "from_matrix",
    "from_matrix_batch", "product_matrix_gp", "product_matrix_ip",
    "product_matrix_op", "product_matrix_gp_masked", "product_matrix_ip_masked",
    "product_matrix_op_masked", "product_matrix_array_gp",
    "product_matrix_array_ip", "product_matrix_array_op", "product_matrix_rev",
    "product_matrix_conj",
]
_ORDER_TENSORS = ["product_tensor_gp", "product_tensor_ip", "product_tensor_op"]

REAL_ORDER = (_ORDER_HEAD + _ORDER_ELEMENTWISE + _ORDER_BLADES + _ORDER_MASKS
              + _ORDER_MATRICES + _ORDER_TENSORS)
INTEGER_ORDER = (["gp", "gp_mod", "op", "op_mod", "ip", "ip_mod", "inv"]
                 + _ORDER_ELEMENTWISE + _ORDER_BLADES + _ORDER_MASKS + ["reduce"]
                 + _ORDER_MATRICES + ["solve_mod"] + _ORDER_TENSORS)


def function_order(config):
    return INTEGER_ORDER if config.integer else REAL_ORDER


_FLAGS_REV = [("a", "mv"), ("rev_a", "flag"), ("b", "mv"), ("rev_b", "flag")]
_FLAGS_CONJ = [("a", "mv"), ("conj_a", "flag"), ("b", "mv"), ("conj_b", "flag")]
_A = [("a", "mv")]
_AB = [("a", "mv"), ("b", "mv")]

# name: (arguments, result kind, docstring), one table per group of functions.
_PRODUCT_FUNCTIONS = {
    "gp": (_AB, "mv", "Geometric product: a * b"),
    "op": (_AB, "mv", "Outer (wedge) product: a ^ b"),
    "ip": (_AB, "mv", "Inner product: a | b"),
    "add": (_AB, "mv", "Component-wise addition: a + b."),
    "sub": (_AB, "mv", "Component-wise subtraction: a - b."),
    "neg": (_A, "mv", "Unary negation: -a."),
    "scale": (_A + [("s", "coef")], "mv", "Scalar scaling: s * a."),
    "rev": (_A, "mv", "Reverse of a: reverses the order of basis vectors in each blade "
                      "(negates grades 2, 3 mod 4)."),
    "vp": ([("versor", "mv"), ("b", "mv")], "mv",
           "Versor product: versor * b * reverse(versor)."),
    "conj": (_A, "mv", "Clifford conjugate: rev(a) * (-1)^r, where r is the number of "
                       "negative-metric basis vectors in each blade."),
    "grade_proj": (_A + [("grade", "uint")], "mv", "Extract grade-k part <A>_k."),
    "scalar": (_A, "coef", "Return the scalar coefficient of a."),
    "complement": (_A, "mv",
                   "Compute the unsigned complement: blade mask is bitwise XOR with "
                   "pseudoscalar; complement(complement(A))=A for all dimensions and "
                   "signatures.  This is a purely combinatorial operation, NOT the "
                   "Clifford dual.  Use dual() for the geometrically correct dual."),
    "dual": (_A, "mv",
             "Compute the signed dual *A = A . I^{-1}. The dual-of-dual may introduce a "
             "sign depending on dimension and signature.  In G(3,0): *(a^b) = a x b "
             "(cross product)."),
    "ldual": (_A, "mv",
              "Compute the left dual I . A (left multiplication by the pseudoscalar, no "
              "inverse needed).  In G(3,0): I.(a^b) = -(a x b)."),
    "magnitude_sq": (_A, "coef", "Return sum of squared coefficients."),
    "magnitude": (_A, "float", "Return sqrt(sum of squared coefficients)."),
    "is_zero": (_A, "bool", "Return True if all blades are zero."),
    "is_scalar": (_A, "bool", "Return True if only the scalar blade is non-zero."),
    "grades": (_A, "list",
               "Return the list of grades present in this multivector (0..dim), "
               "sorted ascending."),
    "is_grade": (_A + [("grade", "uint")], "bool",
                 "Return True if all non-zero blades of the multivector are of the "
                 "given grade."),
    "sp": (_AB, "coef", "Scalar product (scalar part of geometric product)."),
    "project_onto": (_AB, "mv",
                     "Restrict a to the blade set of b (retain a's blades that are "
                     "non-zero in b)."),
    "project_onto_mask": (_A + [("ids", "ids")], "mv",
                          "Restrict a to the given blade ids (exact membership)."),
    "gp_rev": (_FLAGS_REV, "mv", "Geometric product with optional reverse on operands."),
    "gp_conj": (_FLAGS_CONJ, "mv", "Geometric product with optional conjugate on operands."),
    "ip_rev": (_FLAGS_REV, "mv", "Inner product with optional reverse on operands."),
    "ip_conj": (_FLAGS_CONJ, "mv", "Inner product with optional conjugate on operands."),
    "op_rev": (_FLAGS_REV, "mv", "Outer product with optional reverse on operands."),
    "op_conj": (_FLAGS_CONJ, "mv", "Outer product with optional conjugate on operands."),
}

_AN = [("a", "mv"), ("n", "mv")]
_VEC_N = [("vec_a", "mvs"), ("n", "mv")]

_BLADE_FUNCTIONS = {
    "blade_inverse": (_A, "mv",
                      "Compute the inverse of a blade: A^{-1} = reverse(A) / IP(A, reverse(A))."),
    "blade_pseudo_inverse": (_A, "mv",
                             "Compute the pseudo-inverse of a blade: A^{-1} = conjugate(A) / "
                             "IP(A, conjugate(A))."),
    "blade_factorize": (_A, "list",
                        "Factorize a blade into k normalized grade-1 vectors. Returns a list of DynMV."),
    "join": (_AB, "mv",
             "Compute the join of two blades: the smallest-grade blade that contains both A and B."),
    "meet": (_AB, "mv",
             "Compute the meet of two blades: the largest-grade blade contained in both A and B."),
    "blade_factorize_versor": (_A + [("eps", "float"), ("max_iterations", "int")], "tuple",
                               "Factorize a versor into (scale, [factor_vectors]). Raises RuntimeError "
                               "for a degenerate versor (a factor's magnitude <= eps, or "
                               "max_iterations exceeded)."),
    "blade_project": (_AN, "mv",
                      "Project a multivector onto a blade N_l: proj_N(A) = (A . N) N^-1, where "
                      "N^-1 = conj(N) / IP(N, conj(N))."),
    "blade_project_vec": (_VEC_N, "list", "Project each multivector in vec_a onto blade n."),
    "blade_reject": (_AN, "mv", "Compute the rejection from a blade N_l: rej_N(A) = A - proj_N(A)."),
    "blade_reject_vec": (_VEC_N, "list",
                         "Compute the rejection of each multivector in vec_a from blade n."),
}

_FORWARD_IDS = [("a_ids", "ids"), ("col_ids", "ids"), ("left_to_right", "flag"), ("complete", "flag")]
_INVERSE_IDS = [("a_ids", "ids"), ("c_ids", "ids"), ("left_to_right", "flag")]
_FORWARD_MV = [("a", "mv"), ("col_ids", "ids"), ("left_to_right", "flag"), ("complete", "flag")]

_BLADE_SET_FUNCTIONS = {
    "product_blade_mask_gp_a": (_FORWARD_IDS, "list", "Predict output blade ids of GP from A-mask and B-mask."),
    "product_blade_mask_ip_a": (_FORWARD_IDS, "list", "Predict output blade ids of IP from A-mask and B-mask."),
    "product_blade_mask_op_a": (_FORWARD_IDS, "list", "Predict output blade ids of OP from A-mask and B-mask."),
    "product_blade_mask_inv_gp": (_INVERSE_IDS, "list",
                                  "Predict maximal B-mask blade ids for A*X=C from A-mask and C-mask."),
    "product_blade_mask_inv_ip": (_INVERSE_IDS, "list",
                                  "Predict maximal B-mask blade ids for A|X=C from A-mask and C-mask."),
    "product_blade_mask_inv_op": (_INVERSE_IDS, "list",
                                  "Predict maximal B-mask blade ids for A^X=C from A-mask and C-mask."),
    "blade_mask": (_A + [("only_nonzero", "flag")], "list", "Return sorted list of blade ids present in a."),
    "product_blade_mask_gp": (_FORWARD_MV, "list",
                              "Predict output blade ids of geometric product A*X (or X*A)."),
    "product_blade_mask_ip": (_FORWARD_MV, "list", "Predict output blade ids of inner product A|X (or X|A)."),
    "product_blade_mask_op": (_FORWARD_MV, "list", "Predict output blade ids of outer product A^X (or X^A)."),
}

_SELECTORS = [("left_to_right", "flag"), ("left_inv", "text"), ("right_inv", "text")]
_PLAIN_MATRIX = _A + [("col_ids", "ids"), ("row_ids", "ids")] + _SELECTORS
_MASKED_MATRIX = _A + [("a_ids", "ids"), ("col_ids", "ids"), ("row_ids", "ids")] + _SELECTORS
_STACKED_MATRIX = [("mvs", "mvs"), ("col_ids", "ids"), ("row_ids", "ids"), ("left_to_right", "flag")]
_TENSOR = [("a_ids", "ids"), ("b_ids", "ids"), ("c_ids", "ids"), ("left_to_right", "flag"),
           ("left_inv", "text"), ("right_inv", "text"), ("c_inv", "text"), ("_product", "text")]

_MATRIX_FUNCTIONS = {
    "product_matrix_gp": (_PLAIN_MATRIX, "array",
                          "Build geometric product matrix M: M*vec(X)=vec(A*X) (or X*A)."),
    "product_matrix_ip": (_PLAIN_MATRIX, "array", "Build inner product matrix M: M*vec(X)=vec(A|X) (or X|A)."),
    "product_matrix_op": (_PLAIN_MATRIX, "array", "Build outer product matrix M: M*vec(X)=vec(A^X) (or X^A)."),
    "product_matrix_gp_masked": (_MASKED_MATRIX, "array",
                                 "Build geometric product matrix restricting which blades of A participate."),
    "product_matrix_ip_masked": (_MASKED_MATRIX, "array",
                                 "Build inner product matrix restricting which blades of A participate."),
    "product_matrix_op_masked": (_MASKED_MATRIX, "array",
                                 "Build outer product matrix restricting which blades of A participate."),
    "product_matrix_array_gp": (_STACKED_MATRIX, "array", "Build stacked geometric product matrix from list of MVs."),
    "product_matrix_array_ip": (_STACKED_MATRIX, "array", "Build stacked inner product matrix from list of MVs."),
    "product_matrix_array_op": (_STACKED_MATRIX, "array", "Build stacked outer product matrix from list of MVs."),
    "product_matrix_rev": ([("mask_ids", "ids")], "array",
                           "Build diagonal reverse product matrix: M[i,i] = +-1 by grade."),
    "product_matrix_conj": ([("mask_ids", "ids")], "array",
                            "Build diagonal conjugate product matrix: M[i,i] = +-1 by grade and signature."),
    "product_tensor_gp": (_TENSOR, "array", "Build the 3D geometric-product tensor O[k,i,j] from blade masks."),
    "product_tensor_ip": (_TENSOR, "array", "Build the 3D inner-product tensor O[k,i,j] from blade masks."),
    "product_tensor_op": (_TENSOR, "array", "Build the 3D outer-product tensor O[k,i,j] from blade masks."),
}

# The default of a text argument, by name: a valid selector.
TEXT_DEFAULTS = {"left_inv": "id", "right_inv": "id", "c_inv": "id", "_product": "gp"}

_MOD = [("mod", "mod")]

_INVERSE_FUNCTIONS = {
    "inv": (_A, "mv", "Multiplicative inverse"),
    "gp_mod": (_AB + _MOD, "mv", "Geometric product modulo mod"),
    "op_mod": (_AB + _MOD, "mv", "Outer product (mod applied post-hoc via Python)"),
    "ip_mod": (_AB + _MOD, "mv", "Inner product (mod applied post-hoc via Python)"),
    "reduce": (_A + _MOD, "mv",
               "Apply half-space modular reduction: map all coefficients into [-mod/2, mod/2]."),
    "solve_mod": ([("wA", "mv"), ("wY", "mv"), ("col_ids", "ids"), ("row_ids", "ids"),
                   ("modulus", "mod")], "mv",
                  "Solve A*X = Y modulo modulus using Gaussian elimination."),
}

# Functions that only the integer module has, and the integer module's own
# argument lists where they differ.
INTEGER_ONLY = {"gp_mod", "op_mod", "ip_mod", "reduce", "solve_mod"}
INTEGER_ARGUMENTS = {"inv": _A + _MOD}

FUNCTIONS = {**_PRODUCT_FUNCTIONS, **_BLADE_FUNCTIONS, **_BLADE_SET_FUNCTIONS,
             **_MATRIX_FUNCTIONS, **_INVERSE_FUNCTIONS}

INTEGER_DOCSTRINGS = {
    "gp": "Geometric product: a * b (integer arithmetic)",
    "op": "Outer (wedge) product: a ^ b (integer arithmetic)",
    "ip": "Inner product: a | b (integer arithmetic)",
    "inv": "Multiplicative inverse modulo mod",
}


def function_names(config):
    """The listed functions that the module of ``config`` registers."""
    return [n for n in FUNCTIONS if config.integer or n not in INTEGER_ONLY]


def arguments(config, name):
    """(name, kind) of each argument of ``name`` in the module of ``config``."""
    if config.integer and name in INTEGER_ARGUMENTS:
        return INTEGER_ARGUMENTS[name]
    return FUNCTIONS[name][0]


def function_params(predicate=lambda config, name: True):
    """pytest params (config, name) for every function of every active module."""
    return [pytest.param(c, n, id=f"{c.name}-{n}")
            for c in ACTIVE for n in function_names(c) if predicate(c, n)]


def docstring(config, name):
    if config.integer and name in INTEGER_DOCSTRINGS:
        return INTEGER_DOCSTRINGS[name]
    return FUNCTIONS[name][2]


def _sample_mv(config, module):
    x = module.DynMV()
    x.set(1, 2 if config.integer else 2.0)
    x.set(3, 1 if config.integer else 0.5)
    return x


def sample_args(config, module, name, mv=None):
    """A valid positional argument list for ``name``; every DynMV slot gets
    ``mv`` (a fresh small multivector when it is None)."""
    args = []
    for arg_name, kind in arguments(config, name):
        if kind == "mv":
            args.append(_sample_mv(config, module) if mv is None else mv)
        elif kind == "mvs":
            args.append([_sample_mv(config, module), _sample_mv(config, module)] if mv is None else [mv, mv])
        elif kind == "text":
            args.append(TEXT_DEFAULTS[arg_name])
        elif kind == "flag":
            args.append(True)
        elif kind == "uint":
            args.append(1)
        elif kind == "mod":
            args.append(7)
        elif kind == "coef":
            args.append(3)
        elif kind == "ids":
            args.append([1, 3])
        elif kind == "float":
            args.append(1e-6)
        elif kind == "int":
            args.append(64)
    return args


# The start of the TypeError text of a call whose arguments do not convert.
INCOMPATIBLE = "(): incompatible function arguments. The following argument types are supported:\n"


def assert_refused(call, name):
    """call() fails argument conversion: TypeError naming the function ``name``."""
    with pytest.raises(TypeError) as info:
        call()
    text = str(info.value)
    assert text.startswith(name + INCOMPATIBLE), text
    assert "\n    1. (" in text and "\nInvoked with: " in text, text
