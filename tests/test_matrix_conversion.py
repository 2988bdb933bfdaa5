"""to_matrix, to_matrix_batch, from_matrix and from_matrix_batch.

Expected values come from a small pure-Python model: the rows of a column are
the distinct ids of the algebra in the id list, in ascending order.
"""
import json
import math

import numpy as np
import pytest

from conftest import run_isolated
from ga_model import make

DOCS = {
    "to_matrix": "Extract coefficient column of a as a (n,1) numpy array.",
    "to_matrix_batch": "Extract coefficients of a list of MVs into an (n_blades, n_mvs) array.",
    "from_matrix": "Reconstruct a DynMV from a (n,1) numpy array and blade_ids.",
    "from_matrix_batch": "Reconstruct a list of DynMV from an (n_blades, n_mvs) array.",
}

INCOMPATIBLE_MASK = (
    "ToMultivector, line 199: Incompatible blade mask\n"
    "ToMultivector, line 216: Error converting multivector to matrix"
)


def dtype_of(config):
    return np.int64 if config.integer else np.float64


def sample_coeffs(config, salt=0):
    """Coefficients on about two thirds of the blades, none of them zero."""
    return {
        i: config.coefficient((i * 7 + salt) % 11 - 5 or 6)
        for i in range(config.size)
        if (i + salt) % 3 != 1
    }


def members(config, ids):
    """The model of a blade mask: distinct ids of the algebra, ascending."""
    return sorted({i for i in ids if i < config.size})


def id_lists(config):
    """Id lists in scrambled order, with repeats, absent blades and ids that
    cross the 32-bit words of the larger masks."""
    size = config.size
    return [
        [3 % size, 1, 1],
        list(range(size))[::-1],
        [size - 1, 0, size - 1, size // 2, 1],
        sorted({31 % size, 32 % size, 33 % size, size - 1, 5 % size}, reverse=True),
    ]


def column(config, coeffs, ids):
    return [coeffs.get(i, 0) for i in members(config, ids)]


def assert_new_array(arr, config, shape):
    assert isinstance(arr, np.ndarray)
    assert arr.dtype == dtype_of(config)
    assert arr.shape == shape
    assert arr.flags.c_contiguous and arr.flags.owndata and arr.flags.writeable


def test_signatures_and_docstrings(algebra):
    config, module = algebra
    array = f"numpy.typing.NDArray[numpy.{dtype_of(config).__name__}]"
    array_arg = f"typing.Annotated[numpy.typing.ArrayLike, numpy.{dtype_of(config).__name__}]"
    ids = "blade_ids: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex]"
    mv = f"{config.name}.DynMV"
    signatures = {
        "to_matrix": f"to_matrix(a: {mv}, {ids}) -> {array}",
        "to_matrix_batch": f"to_matrix_batch(mvs: collections.abc.Sequence[{mv}], {ids}) -> {array}",
        "from_matrix": f"from_matrix(arr: {array_arg}, {ids}) -> {mv}",
        "from_matrix_batch": f"from_matrix_batch(arr: {array_arg}, {ids}) -> list[{mv}]",
    }
    for name, signature in signatures.items():
        assert getattr(module, name).__doc__ == f"{signature}\n\n{DOCS[name]}\n"


class TestToMatrix:
    def test_rows_in_ascending_id(self, algebra):
        config, module = algebra
        coeffs = sample_coeffs(config)
        a = make(module, coeffs)
        for ids in id_lists(config):
            out = module.to_matrix(a, ids)
            expected = column(config, coeffs, ids)
            assert_new_array(out, config, (len(expected), 1))
            assert out[:, 0].tolist() == expected

    def test_hand_worked(self, algebra):
        config, module = algebra
        a = make(module, {1: config.coefficient(2), 3: config.coefficient(-4)})
        assert module.to_matrix(a, [3, 1, 1]).tolist() == [[2], [-4]]
        assert module.to_matrix(a, [0, 1, 3]).tolist() == [[0], [2], [-4]]

    def test_values_as_stored(self, algebra):
        """No precision test: tiny values and explicit zeros come out as they are."""
        config, module = algebra
        tiny = 0 if config.integer else 1e-15
        a = make(module, {1: config.coefficient(2), 3: tiny, 2: config.coefficient(0)})
        assert module.to_matrix(a, [0, 1, 3, 2]).tolist() == [[0], [2], [0], [tiny]]

    @pytest.mark.parametrize("ids", [[], (), range(0)])
    def test_empty_id_list(self, algebra, ids):
        config, module = algebra
        a = make(module, sample_coeffs(config))
        assert_new_array(module.to_matrix(a, ids), config, (0, 0))

    def test_ids_outside_the_algebra_have_no_row(self, algebra):
        config, module = algebra
        a = make(module, {0: config.coefficient(9)})
        out = module.to_matrix(a, [config.size, 0, 2**32 - 1, 32, 64, 1024])
        assert out.tolist() == [[9]] + [[0]] * len(members(config, [32, 64, 1024]))

    def test_integer_extremes(self, algebra):
        config, module = algebra
        if not config.integer:
            pytest.skip("int64 range")
        a = make(module, {1: 2**63 - 1, 2: -(2**63)})
        assert module.to_matrix(a, [1, 2]).tolist() == [[2**63 - 1], [-(2**63)]]


class TestToMatrixBatch:
    def test_columns_follow_the_list(self, algebra):
        config, module = algebra
        coeff_sets = [sample_coeffs(config, salt) for salt in range(3)] + [{}]
        mvs = [make(module, c) for c in coeff_sets]
        for ids in id_lists(config):
            out = module.to_matrix_batch(mvs, ids)
            assert_new_array(out, config, (len(ids), len(mvs)))
            rows = members(config, ids)
            for i, coeffs in enumerate(coeff_sets):
                expected = column(config, coeffs, ids) + [0] * (len(ids) - len(rows))
                assert out[:, i].tolist() == expected

    def test_hand_worked_with_repeats(self, algebra):
        config, module = algebra
        a = make(module, {1: config.coefficient(2), 3: config.coefficient(5)})
        b = make(module, {0: config.coefficient(7), 3: config.coefficient(-1)})
        assert module.to_matrix_batch([a, b], [3, 1, 1]).tolist() == [[2, 0], [5, -1], [0, 0]]
        # An id outside the algebra still counts as a row, and stays zero.
        assert module.to_matrix_batch([a, b], [config.size, 1]).tolist() == [[2, 0], [0, 0]]

    @pytest.mark.parametrize("n_mvs, ids", [(0, [0, 1]), (2, []), (0, [])])
    def test_empty_results(self, algebra, n_mvs, ids):
        config, module = algebra
        mvs = [make(module, sample_coeffs(config)) for _ in range(n_mvs)]
        assert_new_array(module.to_matrix_batch(mvs, ids), config, (0, 0))

    def test_any_sequence_of_mvs(self, algebra):
        config, module = algebra
        coeffs = sample_coeffs(config)
        mvs = (make(module, coeffs) for _ in range(2))
        out = module.to_matrix_batch(mvs, {0, 1})
        assert out.tolist() == [[coeffs.get(0, 0)] * 2, [coeffs.get(1, 0)] * 2]


class TestFromMatrix:
    def test_rows_take_ids_in_ascending_order(self, algebra):
        config, module = algebra
        dt = dtype_of(config)
        assert module.from_matrix(np.array([[5], [7]], dtype=dt), [3, 0]).to_dict() == {0: 5, 3: 7}
        assert module.from_matrix([[5], [7]], (0, 3)).to_dict() == {0: 5, 3: 7}

    def test_model(self, algebra):
        config, module = algebra
        for ids in id_lists(config):
            if len(set(ids)) != len(ids):
                continue
            rows = members(config, ids)
            values = [(j * 5) % 9 - 4 for j in range(len(rows))]  # zeros among them
            arr = np.array(values, dtype=dtype_of(config)).reshape(-1, 1)
            expected = {i: config.coefficient(v) for i, v in zip(rows, values) if v != 0}
            assert module.from_matrix(arr, ids).to_dict() == expected

    def test_reads_column_zero_only(self, algebra):
        config, module = algebra
        arr = np.array([[1, 10], [2, 20], [3, 30]], dtype=dtype_of(config))
        assert module.from_matrix(arr, [2, 0, 1]).to_dict() == {0: 1, 1: 2, 2: 3}

    def test_prunes_with_the_default_precision(self, algebra):
        config, module = algebra
        if config.integer:
            values, kept = [0, -1, 0, 2], {1: -1, 3: 2}
        else:
            values, kept = [1e-13, -1e-12, 2e-12, -0.0], {2: 2e-12}
        arr = np.array(values, dtype=dtype_of(config)).reshape(-1, 1)
        assert module.from_matrix(arr, [0, 1, 2, 3]).to_dict() == kept

    def test_repeated_ids_fail(self, algebra):
        _, module = algebra
        with pytest.raises(RuntimeError) as err:
            module.from_matrix([[1], [2]], [1, 1])
        assert str(err.value) == INCOMPATIBLE_MASK

    def test_id_outside_the_algebra_fails(self, algebra):
        config, module = algebra
        with pytest.raises(RuntimeError) as err:
            module.from_matrix([[1], [2]], [1, config.size])
        assert str(err.value) == INCOMPATIBLE_MASK

    @pytest.mark.parametrize(
        "shape, ids",
        [((0, 1), []), ((0, 0), []), ((0, 4), []), ((2, 0), [1, 2])],
        ids=["0x1", "0x0", "0x4", "2x0"],
    )
    def test_empty_results(self, algebra, shape, ids):
        config, module = algebra
        assert module.from_matrix(np.ones(shape, dtype=dtype_of(config)), ids).to_dict() == {}

    def test_result_is_a_new_multivector(self, algebra):
        config, module = algebra
        arr = np.array([[4], [6]], dtype=dtype_of(config))
        x = module.from_matrix(arr, [0, 1])
        y = module.from_matrix(arr, [0, 1])
        arr[0, 0] = 99
        x.set(1, config.coefficient(8))
        assert y.to_dict() == {0: 4, 1: 6}
        assert x.to_dict() == {0: 4, 1: 8}


class TestFromMatrixBatch:
    def test_model(self, algebra):
        config, module = algebra
        for ids in id_lists(config):
            rows = members(config, ids)
            arr = np.array(
                [[(r * 3 + c) % 5 - 2 for c in range(3)] for r in range(len(ids))],
                dtype=dtype_of(config),
            )
            out = module.from_matrix_batch(arr, ids)
            assert isinstance(out, list) and len(out) == 3
            for c, mv in enumerate(out):
                expected = {i: arr[j, c].item() for j, i in enumerate(rows) if arr[j, c] != 0}
                assert mv.to_dict() == expected

    def test_surplus_rows_of_repeats_are_ignored(self, algebra):
        config, module = algebra
        arr = np.array([[1, 2], [3, 4], [5, 6]], dtype=dtype_of(config))
        out = module.from_matrix_batch(arr, [3, 1, 1])
        assert [mv.to_dict() for mv in out] == [{1: 1, 3: 3}, {1: 2, 3: 4}]
        out = module.from_matrix_batch(arr, [2**32 - 1, 1, config.size])
        assert [mv.to_dict() for mv in out] == [{1: 1}, {1: 2}]

    def test_no_prune_but_zeros_skipped(self, algebra):
        config, module = algebra
        if config.integer:
            values, kept = [0, 1, 0, -3], {1: 1, 3: -3}
        else:
            values, kept = [0.0, 1e-13, -0.0, -1e-300], {1: 1e-13, 3: -1e-300}
        arr = np.array(values, dtype=dtype_of(config)).reshape(-1, 1)
        (mv,) = module.from_matrix_batch(arr, [0, 1, 2, 3])
        assert mv.to_dict() == kept

    def test_nan_is_stored(self, algebra):
        config, module = algebra
        if config.integer:
            pytest.skip("no NaN in int64")
        (mv,) = module.from_matrix_batch([[math.nan], [0.0]], [0, 1])
        assert list(mv.to_dict()) == [0] and math.isnan(mv.get(0))

    @pytest.mark.parametrize(
        "shape, ids, count", [((2, 0), [0, 1], 0), ((0, 3), [], 3), ((0, 0), [], 0)]
    )
    def test_empty_shapes(self, algebra, shape, ids, count):
        config, module = algebra
        out = module.from_matrix_batch(np.zeros(shape, dtype=dtype_of(config)), ids)
        assert len(out) == count and all(mv.to_dict() == {} for mv in out)

    def test_results_are_distinct(self, algebra):
        config, module = algebra
        x, y = module.from_matrix_batch(np.ones((1, 2), dtype=dtype_of(config)), [0])
        x.set(0, config.coefficient(5))
        assert y.to_dict() == {0: 1}


def test_round_trips(algebra):
    """Back from the arrays come exactly the stored non-zero coefficients of
    the blades in the id list, for any id list."""
    config, module = algebra
    coeff_sets = [sample_coeffs(config, salt) for salt in range(4)]
    mvs = [make(module, c) for c in coeff_sets]
    for ids in id_lists(config):
        wanted = set(members(config, ids))
        restricted = [{i: v for i, v in c.items() if i in wanted} for c in coeff_sets]
        back = module.from_matrix_batch(module.to_matrix_batch(mvs, ids), ids)
        assert [mv.to_dict() for mv in back] == restricted
        if len(set(ids)) == len(ids):
            for mv, expected in zip(mvs, restricted):
                assert module.from_matrix(module.to_matrix(mv, ids), ids).to_dict() == expected


class TestArrays:
    def test_returned_arrays_own_their_values(self, algebra):
        config, module = algebra
        coeffs = {0: config.coefficient(1), 1: config.coefficient(2)}
        a = make(module, coeffs)
        first = module.to_matrix(a, [0, 1])
        batch = module.to_matrix_batch([a], [0, 1])
        first[:] = 42
        batch[:] = 42
        assert a.to_dict() == coeffs
        assert module.to_matrix(a, [0, 1]).tolist() == [[1], [2]]
        assert module.to_matrix_batch([a], [0, 1]).tolist() == [[1], [2]]

    @pytest.mark.parametrize(
        "make",
        [
            lambda base: base[::2, ::-1],
            lambda base: base.T.copy().T[::2],
            lambda base: np.asfortranarray(base)[1::2, 1:],
            lambda base: np.lib.stride_tricks.as_strided(base, shape=(3, 2), strides=(0, base.strides[1])),
        ],
        ids=["reversed-step", "fortran-step", "fortran-slice", "zero-stride"],
    )
    def test_strided_input(self, algebra, make):
        config, module = algebra
        base = np.arange(1, 25, dtype=dtype_of(config)).reshape(6, 4)
        arr = make(base)
        assert not arr.flags.c_contiguous
        rows = [[config.coefficient(v) for v in row] for row in arr.tolist()]
        ids = [2, 0, 1]
        x = module.from_matrix(arr, ids)
        assert x.to_dict() == {0: rows[0][0], 1: rows[1][0], 2: rows[2][0]}
        out = module.from_matrix_batch(arr, ids)
        assert [mv.to_dict() for mv in out] == [
            {i: rows[i][c] for i in range(3)} for c in range(len(rows[0]))
        ]

    def test_conversion_to_the_coefficient_type(self, algebra):
        config, module = algebra
        x = module.from_matrix(np.array([[2.9], [-2.9], [1.0]]), [0, 1, 2])
        if config.integer:
            assert x.to_dict() == {0: 2, 1: -2, 2: 1}  # truncation toward zero
            assert module.from_matrix([[2**62 + 1]], [0]).to_dict() == {0: 2**62 + 1}
        else:
            assert x.to_dict() == {0: 2.9, 1: -2.9, 2: 1.0}
        assert module.from_matrix(np.array([[True], [False]]), [0, 1]).to_dict() == {0: 1}
        assert module.from_matrix(np.array([[3]], dtype=np.int8), [1]).to_dict() == {1: 3}
        (mv,) = module.from_matrix_batch([[7], [0]], [0, 1])
        assert mv.to_dict() == {0: 7} and type(mv.get(0)) is (int if config.integer else float)


_UNALIGNED_SCRIPT = """
import importlib, json
import numpy as np
module = importlib.import_module({name!r})
dtype = np.int64 if {integer!r} else np.float64
buffer = bytearray(64)
arrays = {{
    "offset-1": np.frombuffer(buffer, dtype=dtype, count=6, offset=1).reshape(3, 2),
    # Strides that are no multiple of the element size.
    "odd-strides": np.ndarray((3, 2), dtype=dtype, buffer=buffer, offset=3, strides=(17, 9)),
}}
out = {{}}
for case, arr in arrays.items():
    arr[...] = np.arange(1, 7).reshape(3, 2)
    assert not arr.flags.aligned, case
    x = module.from_matrix(arr, [2, 0, 1])
    batch = module.from_matrix_batch(arr, [2, 0, 1])
    out[case] = [sorted(x.to_dict().items())] + [sorted(mv.to_dict().items()) for mv in batch]
print(json.dumps(out))
"""


def test_unaligned_input(algebra):
    """A valid view whose elements are not aligned for the coefficient type is
    read correctly, without a misaligned load (the sanitizer run checks the
    latter, so the calls run in a child interpreter)."""
    config, _ = algebra
    done = run_isolated(_UNALIGNED_SCRIPT.format(name=config.name, integer=config.integer))
    assert done.returncode == 0, done.stderr[-3000:]
    outcome = json.loads(done.stdout.strip().splitlines()[-1])
    c = config.coefficient
    column_0 = [[0, c(1)], [1, c(3)], [2, c(5)]]
    column_1 = [[0, c(2)], [1, c(4)], [2, c(6)]]
    assert outcome == {case: [column_0, column_0, column_1] for case in ("offset-1", "odd-strides")}


def _other_module_mv(config):
    import galg_g30_integer
    import galg_g30_real

    other = galg_g30_real if config.integer else galg_g30_integer
    return other.DynMV()


ERROR_CASES = [
    # (call, exception, text or None when only the type is fixed)
    ("from_matrix([1.0, 2.0], [0, 1])", ValueError, "array has incorrect number of dimensions: 1; expected 2"),
    ("from_matrix(np.zeros((1, 1, 1)), [0])", ValueError, "array has incorrect number of dimensions: 3; expected 2"),
    ("from_matrix(5, [])", ValueError, "array has incorrect number of dimensions: 0; expected 2"),
    ("from_matrix_batch([1, 2], [0, 1])", ValueError, "array has incorrect number of dimensions: 1; expected 2"),
    ("from_matrix_batch(np.zeros((2, 1, 1)), [0, 1])", ValueError, "array has incorrect number of dimensions: 3; expected 2"),
    ("from_matrix([[1], [2]], [0, 1, 2])", RuntimeError, "from_matrix: array rows != len(blade_ids)"),
    ("from_matrix(np.zeros((0, 1)), [0])", RuntimeError, "from_matrix: array rows != len(blade_ids)"),
    ("from_matrix(np.zeros((2, 0)), [0])", RuntimeError, "from_matrix: array rows != len(blade_ids)"),
    ("from_matrix_batch([[1], [2]], [0])", RuntimeError, "from_matrix_batch: array rows != len(blade_ids)"),
    ("from_matrix_batch(np.zeros((0, 2)), [1])", RuntimeError, "from_matrix_batch: array rows != len(blade_ids)"),
    ("from_matrix([['x']], [0])", TypeError, None),
    ("from_matrix([[1]], [-1])", TypeError, None),
    ("from_matrix([[1]], [2**32])", TypeError, None),
    ("from_matrix_batch([[1]], [1.0])", TypeError, None),
    ("from_matrix_batch([[1]], None)", TypeError, None),
    ("to_matrix(None, [0])", TypeError, None),
    ("to_matrix(a, '01')", TypeError, None),
    ("to_matrix(a, [0, 1.0])", TypeError, None),
    ("to_matrix(other, [0])", TypeError, None),
    ("to_matrix_batch([a, None], [0])", TypeError, None),
    ("to_matrix_batch([a, other], [0])", TypeError, None),
    ("to_matrix_batch(a, [0])", TypeError, None),
]


@pytest.mark.parametrize("call, exception, text", ERROR_CASES, ids=[c[0] for c in ERROR_CASES])
def test_errors(algebra, call, exception, text):
    config, module = algebra
    names = {name: getattr(module, name) for name in DOCS}
    names.update(np=np, a=make(module, {0: config.coefficient(1)}), other=_other_module_mv(config))
    with pytest.raises(exception) as err:
        eval(call, names)
    if text is not None:
        assert str(err.value) == text
