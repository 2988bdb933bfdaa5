"""The Huffman stage of piz_decode on hand-built blocks.

Every chunk here has one line (no wavelet level runs) and a bitmap holding the
values 1 .. 15, so decoded words 0 .. 15 come out unchanged. Codes are worked
out by hand from the canonical rule: longer codes take the numerically smaller
values, codes of one length follow symbol order.
"""
import pytest

from pizkit import chunk, fields, huffman_block, length_table, load_pixunpack, words

pixunpack = load_pixunpack()


def decode(block, n_words):
    """Decodes a chunk of one line of n_words one-word pixels."""
    return pixunpack.piz_decode(chunk(block), n_words, 1, [1])


# Symbols 0 .. 3, 3 being the run symbol:
#   0: "1"   1: "01"   2: "000"   run: "001" followed by an 8-bit count
SMALL = dict(s_lo=0, s_hi=3, table=fields(1, 2, 3, 3))

# Symbols 0 .. 16, 16 being the run symbol. Symbol k < 14 has length k + 1
# and the code 0...01; beyond the 14-bit prefix 0^14 lie the long codes
#   14: 0^16 (16 bits)   15: 0^15 (15 bits)   16 (run): 0^14 1 (15 bits)
# (the table is over-full: 0^15 is a prefix of 0^16).
LONG = dict(s_lo=0, s_hi=16, table=length_table(
    {**{k: k + 1 for k in range(14)}, 14: 16, 15: 15, 16: 15}, 0, 16))

# Symbols 0 .. 14, 14 being the run symbol; symbol k < 13 has length k + 1
# and the code 0...01;  13: 0^14   run: 0^13 1 (14 bits).
LONG_RUN = dict(s_lo=0, s_hi=14, table=length_table(
    {**{k: k + 1 for k in range(13)}, 13: 14, 14: 14}, 0, 14))

# No symbol has a code.
EMPTY = dict(s_lo=1, s_hi=0, table="")


def zeros(n):
    return "0" * n


DECODES = [
    # name, code, stream, stream bits (default: all), N, words
    ("tail-only", SMALL, "1 01 000", None, 3, [0, 1, 2]),
    ("bits-beyond-count-dropped", SMALL, "1 1111111", 1, 1, [0]),
    ("run-in-tail", SMALL, "01 001 00000011", None, 4, [1, 1, 1, 1]),
    ("run-count-zero", SMALL, "1 001 00000000", None, 1, [0]),
    ("main-part", SMALL, "1 01 000" * 5, None, 15, [0, 1, 2] * 5),
    ("main-part-run", SMALL, "01 001 11111111 1 01 01 01 01", None, 261,
     [1] * 256 + [0] + [1] * 4),
    ("14-bit-short-code", LONG, zeros(13) + "1", None, 1, [13]),
    # Long codes are tried in ascending symbol order: 0^16 (symbol 14) wins
    # over its own prefix 0^15 (symbol 15).
    ("long-code-symbol-order", LONG, zeros(16), None, 1, [14]),
    # With one bit used, the 16-bit code no longer fits in the stream's 16
    # bits; the 15-bit code does.
    ("long-code-must-fit-stream", LONG, "1" + zeros(15), None, 2, [0, 15]),
    ("long-code-then-tail", LONG, "1" + zeros(15) + "1", None, 3, [0, 15, 0]),
    ("long-run-symbol", LONG, "1" + zeros(14) + "1" + "00000010", None, 3, [0, 0, 0]),
    # Zero runs that end exactly after s_hi (the run symbol has no code);
    # symbols 0 and 1 have the codes "0" and "1".
    ("zero-run-to-the-end", dict(s_lo=0, s_hi=3, table=fields(1, 1, 59)), "1 0", None, 2, [1, 0]),
    ("long-zero-run", dict(s_lo=0, s_hi=9, table=fields(1, 1) + fields(63) + fields(2, width=8)),
     "1 0 0", None, 3, [1, 0, 0]),
    ("stream-bits-fill-the-rest", SMALL, "1" * 8, None, 8, [0] * 8),
    ("negative-bit-count", SMALL, "", -7, 0, []),
    ("empty-table-no-stream", EMPTY, "", 0, 0, []),
]


@pytest.mark.parametrize("code, stream, n_bits, n_words, expected",
                         [pytest.param(*case[1:], id=case[0]) for case in DECODES])
def test_decodes(code, stream, n_bits, n_words, expected):
    block = huffman_block(code["s_lo"], code["s_hi"], code["table"], stream, n_bits)
    assert decode(block, n_words) == words(*expected)


ERRORS = [
    # name, code, stream, stream bits (default: all), N, text
    # header
    ("s_lo-too-large", dict(SMALL, s_lo=65537), "1", None, 1, "invalid Huffman table"),
    ("s_hi-negative", dict(SMALL, s_hi=-1), "1", None, 1, "invalid Huffman table"),
    ("s_hi-too-large", dict(SMALL, s_hi=65537), "1", None, 1, "invalid Huffman table"),
    ("bit-count-minus-8", SMALL, "", -8, 1, "truncated Huffman data"),
    ("bit-count-past-block", SMALL, "1", 8 + 3 * 8 + 1, 1, "truncated Huffman data"),
    ("bit-count-int32-max", SMALL, "1", 2**31 - 1, 1, "truncated Huffman data"),
    # table
    ("table-cut-short", dict(SMALL, table=fields(1, 2)), "", 0, 1,
     "unexpected end of Huffman table"),
    ("long-run-count-missing", dict(s_lo=0, s_hi=10, table=fields(63)), "", 0, 1,
     "unexpected end of Huffman table"),
    ("zero-run-past-s_hi", dict(SMALL, table=fields(1, 2, 3, 59)), "1", None, 1,
     "Huffman table too long"),
    ("long-zero-run-past-s_hi", dict(SMALL, table=fields(63) + fields(0, width=8)), "1", None, 1,
     "Huffman table too long"),
    # bit count against the bytes after the table
    ("bit-count-one-past-stream", SMALL, "1" * 8, 9, 8, "invalid Huffman bit count"),
    # prefix table
    ("code-does-not-fit-length", dict(s_lo=0, s_hi=2, table=fields(1, 1, 1)), "1", None, 1,
     "invalid Huffman code"),
    # 0 has "00", then 1 has "0": overlapping short codes
    ("short-codes-overlap", dict(s_lo=0, s_hi=2, table=fields(2, 1, 1)), "1", None, 1,
     "invalid Huffman table"),
    # 0 has "0", 1 the 15-bit 0^15 whose prefix entry holds the short code
    ("long-code-under-short", dict(s_lo=0, s_hi=1, table=fields(1, 15)), "1", None, 1,
     "invalid Huffman table"),
    ("short-code-over-long", dict(s_lo=0, s_hi=1, table=fields(15, 1)), "1", None, 1,
     "invalid Huffman table"),
    # stream
    ("no-code-in-tail", EMPTY, "1", None, 1, "invalid Huffman code"),
    ("no-code-in-main-part", EMPTY, zeros(16), None, 1, "invalid Huffman code"),
    ("no-long-code-fits", LONG, "11" + zeros(14), None, 3, "invalid Huffman code"),
    ("tail-code-past-bit-count", SMALL, "1 01 0", None, 3, "invalid Huffman code"),
    # output
    ("one-word-too-many", SMALL, "1 1 1", None, 2, "Huffman data too long"),
    ("one-word-too-few", SMALL, "1", None, 2, "Huffman data too short"),
    ("empty-table-words-wanted", EMPTY, "", 0, 1, "Huffman data too short"),
    ("run-first-within-n", SMALL, "001 00000010", None, 2, "Huffman data too short"),
    ("run-first-beyond-n", SMALL, "001 00000011", None, 2, "Huffman data too long"),
    ("run-past-n", SMALL, "1 001 00000010", None, 2, "Huffman data too long"),
    # the run count must come from within the stream
    ("run-count-past-stream-tail", SMALL, "1 001 1", None, 3, "truncated Huffman data"),
    ("run-count-past-stream-main", LONG_RUN, zeros(13) + "1" + "11", None, 1,
     "truncated Huffman data"),
]


@pytest.mark.parametrize("code, stream, n_bits, n_words, text",
                         [pytest.param(*case[1:], id=case[0]) for case in ERRORS])
def test_errors(code, stream, n_bits, n_words, text):
    block = huffman_block(code["s_lo"], code["s_hi"], code["table"], stream, n_bits)
    with pytest.raises(RuntimeError) as error:
        decode(block, n_words)
    assert str(error.value) == text


def test_stage_order_table_before_stream():
    # A bad stream does not matter when the table already fails.
    block = huffman_block(0, 2, fields(2, 1, 1), zeros(16))
    with pytest.raises(RuntimeError, match="^invalid Huffman table$"):
        decode(block, 1)
