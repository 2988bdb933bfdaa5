"""pixunpack: expansion through the reverse table and interleaving per pixel,
over many channel layouts and widths, on hand-built chunks of one line or
one column (no wavelet level runs), against a NumPy model of both steps."""
import numpy as np
import pytest

from pizkit import canonical_codes, chunk, encode, huffman_block, length_table, load_pixunpack

pixunpack = load_pixunpack()
decode = pixunpack.piz_decode

# Symbols 0 .. 63 are words, 64 is the run symbol; all codes have 7 bits.
ALPHABET = 64
LENGTHS = {s: 7 for s in range(ALPHABET + 1)}
CODES = canonical_codes(LENGTHS)
TABLE_BITS = length_table(LENGTHS, 0, ALPHABET)


def bitmap_of(values):
    """(minimum, maximum, bytes) of a bitmap with the given values set."""
    data = bytearray(8192)
    for v in values:
        data[v // 8] |= 1 << (v % 8)
    nonzero = [i for i, b in enumerate(data) if b]
    if not nonzero:
        return (8191, 0, b"")
    lo, hi = nonzero[0], nonzero[-1]
    return (lo, hi, bytes(data[lo:hi + 1]))


def reverse_table(values):
    """The reverse table as a NumPy array: 0, then the values 1 .. 65535
    present in ascending order, then zeros."""
    present = sorted(v for v in set(values) if v != 0)
    table = np.zeros(65536, dtype=np.uint16)
    table[1:1 + len(present)] = present
    return table


# Bitmaps, by the values they hold. Some make the table the identity up to its
# largest index (which the decoder may expand without a table), some miss it
# by one value or by bit 0 only.
BITMAPS = {
    "identity-up-to-40": range(1, 41),
    "identity-up-to-40-bit-0-set": range(0, 41),
    "identity-up-to-7": range(1, 8),
    "identity-up-to-8": range(1, 9),
    "identity-all-values": range(65536),
    "empty": [],
    "only-bit-0": [0],
    "gap-at-41": [*range(1, 41), 42],
    "starts-at-2": range(2, 42),
    "sparse": [3 * k + 5 for k in range(50)] + [60000, 65535],
    "dense-high": range(30000, 65536),
}

# Channel sizes in words per pixel: equal channels that zip into whole
# pixels, mixes that do not, empty channels between others, one channel.
LAYOUTS = [
    [1], [2], [1, 1], [2, 2], [4, 4], [1, 1, 1], [1, 1, 1, 1], [1, 1, 1, 1, 1],
    [2, 2, 2], [1, 1, 2], [1, 1, 2, 2], [1, 2, 2], [2, 1, 1], [3, 3], [0, 1, 0, 1],
    [1, 0, 1, 1, 1], [2, 0, 2], [5, 1], [1, 1, 1, 1, 1, 1, 1, 1], [2, 2, 2, 2],
]


def expected_pixels(planar, table, width, lines, sizes):
    """Planar words -> values -> per pixel, as little-endian bytes."""
    values = table[planar]
    rows = []
    base = 0
    for s in sizes:
        if s == 0:
            continue
        n = lines * width * s
        rows.append(values[base:base + n].reshape(lines, width, s))
        base += n
    return np.concatenate(rows, axis=2).astype("<u2").tobytes()


def run_case(values, width, lines, sizes, seed):
    n_words = width * lines * sum(sizes)
    planar = np.random.default_rng(seed).integers(0, ALPHABET, n_words)
    block = huffman_block(0, ALPHABET, TABLE_BITS, encode(CODES, [int(w) for w in planar]))
    data = chunk(block, bitmap=bitmap_of(values))
    expected = expected_pixels(planar, reverse_table(values), width, lines, sizes)
    assert decode(data, width, lines, sizes) == expected


@pytest.mark.parametrize("sizes", LAYOUTS, ids=str)
@pytest.mark.parametrize("width", [1, 2, 7, 8, 9, 16, 17, 45])
def test_layouts_and_widths_of_one_line(sizes, width):
    run_case(BITMAPS["sparse"], width, 1, sizes, seed=width)


@pytest.mark.parametrize("sizes", LAYOUTS, ids=str)
@pytest.mark.parametrize("lines", [2, 9])
def test_layouts_of_one_column(sizes, lines):
    # Width 1: no wavelet level either, and every line is its own pass.
    run_case(BITMAPS["sparse"], 1, lines, sizes, seed=lines)


@pytest.mark.parametrize("name", sorted(BITMAPS))
@pytest.mark.parametrize("sizes", [[1], [2], [1, 1], [1, 1, 1, 1], [2, 2], [1, 2, 2]], ids=str)
def test_expansion_through_every_kind_of_bitmap(name, sizes):
    run_case(BITMAPS[name], 19, 1, sizes, seed=len(name))
