"""The Huffman stage of piz_decode on hand-built blocks.

Every chunk here has one line (no wavelet level runs) and a bitmap holding the
values 1 .. 15, so decoded words 0 .. 15 come out unchanged. Codes are worked
out by hand from the canonical rule: longer codes take the numerically smaller
values, codes of one length follow symbol order.
"""
import random

import pytest

from pizkit import (FULL_BITMAP, WORST_CASE_LENGTHS, WORST_CASE_SYMBOL, canonical_codes, chunk,
                    code_bits, encode, fields, huffman_block, length_table, load_pixunpack,
                    words, worst_case_chunk)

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


# ---------------------------------------------------------------------------
# Decoding paths: codes of every length around the 14-bit prefix table and
# the second-level tables of long codes, worked out with the canonical rule
# in pizkit.canonical_codes.

def chain_lengths(longest):
    """A complete code: symbol k < longest - 1 has length k + 1, symbol
    longest - 1 and the run symbol `longest` have length `longest`; every code
    longer than 14 bits shares the prefix 0^14."""
    return {**{k: k + 1 for k in range(longest - 1)}, longest - 1: longest, longest: longest}


def wide_lengths():
    """A complete code with 8192 codes of 16 bits (symbols 0 .. 8191), enough
    long codes for the single-step decoding, and short codes of 1, 2 and 4
    bits (8192, 8193, 8194; 8195 is the run symbol)."""
    return {**{k: 16 for k in range(8192)}, 8192: 1, 8193: 2, 8194: 4, 8195: 4}


def decode_symbols(lengths, symbols, n_words, bitmap=None):
    s_hi = max(lengths)
    codes = canonical_codes(lengths)
    block = huffman_block(0, s_hi, length_table(lengths, 0, s_hi), encode(codes, symbols, s_hi))
    width = n_words
    return pixunpack.piz_decode(chunk(block, bitmap=bitmap or FULL_BITMAP), width, 1, [1])


def expand(symbols):
    """The words that a symbol list decodes to (runs repeat the word before)."""
    out = []
    for item in symbols:
        if isinstance(item, tuple):
            out.extend([out[-1]] * item[1])
        else:
            out.append(item)
    return out


def chain_case(longest):
    # Every symbol once, long ones around the runs, the longest code last.
    symbols = list(range(longest - 1))
    symbols[1:1] = [longest - 2, (longest, 3)]  # a run right after a long code
    symbols.append(longest - 1)  # the longest code right at the end of the stream
    return chain_lengths(longest), symbols


def wide_case():
    symbols = []
    for k in range(0, 8192, 3):
        symbols += [k, 8192, (8195, k % 7), 8193, 8194]
    symbols += [8191, 8192, 8191]  # a long code right at the end
    return wide_lengths(), symbols


def pairs_case(run_length):
    """Short codes of 3 .. 14 bits, many pairs of them within 14 bits, the
    run symbol's code of `run_length` bits; symbols in a fixed shuffled
    order, runs among them."""
    counts = {3: 4, 4: 4, 5: 7, **{l: 1 for l in range(6, 14)}, 14: 2}
    order = [l for l, n in sorted(counts.items()) for _ in range(n)]
    order.remove(run_length)
    random.Random(3).shuffle(order)
    lengths = dict(enumerate(order + [run_length]))
    pick = random.Random(4)
    symbols = [pick.randrange(len(order)) for _ in range(400)]
    for k in range(390, 0, -13):
        symbols.insert(k, (len(order), k % 5))
    return lengths, symbols


PATH_CASES = [
    # name, (lengths, symbols)
    ("short-code-pairs-run-3", pairs_case(3)),
    ("short-code-pairs-run-14", pairs_case(14)),
    ("short-codes-only-14", chain_case(14)),
    ("first-long-length-15", chain_case(15)),
    ("direct-table-limit-24", chain_case(24)),
    ("past-direct-table-25", chain_case(25)),
    ("long-codes-30", chain_case(30)),
    ("longest-codes-58", chain_case(58)),
    ("many-long-codes", wide_case()),
]


@pytest.mark.parametrize("lengths, symbols", [pytest.param(*case[1], id=case[0])
                                              for case in PATH_CASES])
def test_decoding_paths(lengths, symbols):
    expected = expand(symbols)
    assert decode_symbols(lengths, symbols, len(expected)) == words(*expected)


def first_symbol_decode(lengths, stream):
    """Words of a stream without runs, each code read as the first symbol in
    ascending order whose code equals the next bits and lies within the
    stream (what an over-full table decodes to)."""
    codes = canonical_codes(lengths)
    by_code = {}
    for symbol in sorted(lengths, reverse=True):
        by_code[codes[symbol]] = symbol
    out, c = [], 0
    while c < len(stream):
        matches = [by_code[(n, int(stream[c:c + n], 2))]
                   for n in range(1, 59) if c + n <= len(stream)
                   and (n, int(stream[c:c + n], 2)) in by_code]
        symbol = min(matches)
        out.append(symbol)
        c += lengths[symbol]
    return out


def over_full_lengths():
    """8193 codes of 16 bits and two of 15 bits: the first 15-bit code starts
    at the last 16-bit code, so both match its bits. Then one code of each
    length 14 .. 4, two of 3 and two of 2 bits (8209 is the run symbol)."""
    lengths = {**{k: 16 for k in range(8193)}, 8193: 15, 8194: 15}
    lengths.update({8195 + k: 14 - k for k in range(11)})
    lengths.update({8206: 3, 8207: 3, 8208: 2, 8209: 2})
    return lengths


def test_many_long_codes_over_full():
    # Enough long codes for the single-step decoding; where two codes match,
    # the first symbol wins.
    lengths = over_full_lengths()
    codes = canonical_codes(lengths)
    stream = "".join(code_bits(codes, k) + code_bits(codes, 8195 + k % 14)
                     for k in range(0, 8192, 3))
    # 0010 0000 0000 0000 is symbol 8192 (16 bits); 0010 0000 0000 0001 is
    # symbol 8193 (15 bits) and leaves a 1 for the next code, 10 (8208).
    stream += (format(0x2000, "016b") + "10" + format(0x2001, "016b") + "0") * 40
    pad = -len(stream) % 8 or 8
    pad += 8 if pad == 1 else 0
    stream += code_bits(codes, 8206) * (pad % 2) + code_bits(codes, 8208) * ((pad - 3 * (pad % 2)) // 2)
    expected = first_symbol_decode(lengths, stream)
    assert expected[-200:].count(8192) == expected[-200:].count(8193) > 30
    block = huffman_block(0, 8209, length_table(lengths, 0, 8209), stream)
    assert pixunpack.piz_decode(chunk(block, bitmap=FULL_BITMAP), len(expected), 1, [1]) == \
        words(*expected)


@pytest.mark.parametrize("position", [0, 1000, 3000])
def test_many_long_codes_unused_bits(position):
    # Without the 1-bit code the bits 1... match no code; far from the end of
    # the stream, amid long codes.
    lengths = {**{k: 16 for k in range(8192)}, 8193: 2, 8194: 4, 8195: 4}
    codes = canonical_codes(lengths)
    symbols = [k for k in range(0, 8192, 2)]
    symbols.insert(position, 8193)
    stream = encode(codes, symbols[:position]) + "1" + encode(codes, symbols[position:])
    block = huffman_block(0, 8195, length_table(lengths, 0, 8195), stream)
    with pytest.raises(RuntimeError, match="^invalid Huffman code$"):
        pixunpack.piz_decode(chunk(block, bitmap=FULL_BITMAP), len(symbols) + 1, 1, [1])


def cut_stream(longest, keep_bits):
    """Chunk of chain_case(longest) whose stream ends `keep_bits` bits into
    its last code (all zeros), the stream's bytes holding exactly the bits
    counted; and the number of words."""
    lengths, symbols = chain_case(longest)
    s_hi = max(lengths)
    stream = encode(canonical_codes(lengths), symbols[:-1], s_hi) + "0" * keep_bits
    block = huffman_block(0, s_hi, length_table(lengths, 0, s_hi), stream)
    return chunk(block, bitmap=FULL_BITMAP), len(expand(symbols))


@pytest.mark.parametrize("longest, keep", [(longest, keep) for longest in (15, 24, 25, 30)
                                           for keep in (1, 7, 13, 14, 15, 23, 24, 29)
                                           if keep < longest])
def test_long_code_cut_at_stream_end(longest, keep):
    # A code lies within the stream when the stream's bytes hold it, even
    # where its last bits lie past the bit count in the last byte's padding.
    lengths, symbols = chain_case(longest)
    start = len(encode(canonical_codes(lengths), symbols[:-1], max(lengths)))
    data, n_words = cut_stream(longest, keep)
    if (start + keep + 7) // 8 * 8 >= start + longest:
        assert pixunpack.piz_decode(data, n_words, 1, [1]) == words(*expand(symbols))
    else:
        with pytest.raises(RuntimeError) as error:
            pixunpack.piz_decode(data, n_words, 1, [1])
        assert str(error.value) == "invalid Huffman code"


def test_worst_case_table():
    # 32767 codes of 30 bits and two of 15 bits under one prefix; every
    # symbol of the stream is the last 15-bit code.
    data, n_words = worst_case_chunk(12000)
    assert pixunpack.piz_decode(data, n_words, 1, [1]) == words(*[WORST_CASE_SYMBOL] * n_words)


def test_worst_case_table_symbol_order():
    # The first 15-bit code (symbol 32767) is a prefix of every 30-bit code;
    # the 30-bit codes come first in symbol order and win where they fit, the
    # 15-bit code where the stream ends before a 30-bit code would.
    lengths = WORST_CASE_LENGTHS
    codes = canonical_codes(lengths)
    s_hi = max(lengths)
    stream = code_bits(codes, 5) + code_bits(codes, 32766) + code_bits(codes, 32767)
    block = huffman_block(0, s_hi, length_table(lengths, 0, s_hi), stream)
    assert pixunpack.piz_decode(chunk(block, bitmap=FULL_BITMAP), 3, 1, [1]) == words(5, 32766, 32767)


def pair_lengths():
    """A complete code of short codes only: symbols 0 .. 3 of 3 bits, 4 .. 10
    of 4 bits, and the run symbol 11 of 4 bits."""
    return {**{k: 3 for k in range(4)}, **{k: 4 for k in range(4, 12)}}


@pytest.mark.parametrize("lengths", [pytest.param(pair_lengths(), id="short-codes"),
                                     pytest.param(wide_lengths(), id="many-long-codes")])
def test_stream_ends_at_every_offset(lengths):
    # The decoder reads the bits of its next round ahead of time while the
    # stream is long enough; streams that end at each bit offset around
    # those reads decode to the same words as the symbols say.
    rng = random.Random(11)
    s_hi = max(lengths)
    plain = sorted(k for k in lengths if k != s_hi)
    symbols = [rng.choice(plain)]
    while len(symbols) < 400:
        symbols.append((s_hi, rng.randrange(256)) if rng.random() < 0.05 else rng.choice(plain))
    codes = canonical_codes(lengths)
    table = length_table(lengths, 0, s_hi)
    for n in range(300, 340):
        expected = expand(symbols[:n])
        block = huffman_block(0, s_hi, table, encode(codes, symbols[:n], s_hi))
        assert pixunpack.piz_decode(chunk(block, bitmap=FULL_BITMAP), len(expected), 1, [1]) == \
            words(*expected), n


# ---------------------------------------------------------------------------
# Large code-length tables: the table reader takes eight fields at a time and
# tables with many long codes are decoded canonically, their symbols placed
# straight from the lengths when most symbols have a code, else from the list
# of coded symbols. Codes and streams come from pizkit's canonical rule.

def gapped_lengths(counts, s_lo, every, gap):
    """{symbol: length} from s_lo on: the codes of `counts` ({length: number})
    in a fixed shuffled order, after every `every` codes a stretch without
    codes of gap(k) symbols (k counts the stretches). The last symbol, the
    run symbol, has a code."""
    order = [length for length, number in sorted(counts.items()) for _ in range(number)]
    random.Random(12).shuffle(order)
    lengths, symbol = {}, s_lo
    for k, length in enumerate(order):
        if k and k % every == 0:
            symbol += gap(k // every)
        lengths[symbol] = length
        symbol += 1
    return lengths


def dense_gap(k):
    # Mostly single zeros and short runs, now and then a long run.
    return 261 if k % 50 == 7 else 100 if k % 50 == 23 else k % 8 + 1


def sparse_gap(k):
    return 261 if k % 64 == 9 else (1, 2, 5, 6, 9, 3, 7)[k % 7]


# Complete codes with thousands of codes longer than 14 bits.
DENSE = gapped_lengths({14: 1, 15: 26622, 16: 8192, 17: 8192}, 3, 23, dense_gap)
SPARSE = gapped_lengths({12: 3072, 15: 4096, 16: 8192}, 0, 3, sparse_gap)
# No short code: the 15-bit codes reach the top of the code space.
ONLY_LONG = gapped_lengths({15: 26624, 16: 8192, 17: 8192}, 3, 23, dense_gap)


def all_symbols_with_runs(lengths):
    """Every coded symbol but the run symbol once, in a fixed shuffled
    order, with a run after every 50 symbols."""
    s_hi = max(lengths)
    symbols = [s for s in lengths if s != s_hi]
    random.Random(5).shuffle(symbols)
    for k in range(len(symbols) - len(symbols) % 50, 0, -50):
        symbols.insert(k, (s_hi, k % 256))
    return symbols


def large_block(lengths, symbols, s_hi=None):
    s_lo, last = min(lengths), max(lengths)
    table = length_table(lengths, s_lo, last)
    stream = encode(canonical_codes(lengths), symbols, last)
    return huffman_block(s_lo, last if s_hi is None else s_hi, table, stream)


@pytest.mark.parametrize("lengths", [pytest.param(DENSE, id="most-symbols-coded"),
                                     pytest.param(SPARSE, id="few-symbols-coded"),
                                     pytest.param(ONLY_LONG, id="no-short-code")])
def test_large_tables(lengths):
    symbols = all_symbols_with_runs(lengths)
    expected = expand(symbols)
    data = chunk(large_block(lengths, symbols), bitmap=FULL_BITMAP)
    assert pixunpack.piz_decode(data, len(expected), 1, [1]) == words(*expected)


def cut_table(lengths, keep):
    """Block of the header and the first `keep` bytes of the table alone."""
    block = large_block(lengths, [])
    return block[:20 + keep]


def run_past_end(lengths):
    """Block whose s_hi lies 100 symbols into a stretch of 261 symbols
    without codes (written as one long run), far from the table's end."""
    coded = sorted(lengths)
    starts = [a + 1 for a, b in zip(coded, coded[1:]) if b - a - 1 == 261]
    return large_block(lengths, [], s_hi=starts[len(starts) // 2] + 100)


LARGE_TABLE_ERRORS = [
    # name, block, text
    ("cut-in-the-middle", cut_table(DENSE, 9000), "unexpected end of Huffman table"),
    ("cut-one-byte-short", cut_table(DENSE, len(length_table(DENSE, 3, max(DENSE))) // 8 - 1),
     "unexpected end of Huffman table"),
    ("cut-few-symbols-coded", cut_table(SPARSE, 5001), "unexpected end of Huffman table"),
    ("long-run-past-s_hi", run_past_end(DENSE), "Huffman table too long"),
    ("long-run-past-s_hi-few-coded", run_past_end(SPARSE), "Huffman table too long"),
]


@pytest.mark.parametrize("block, text", [pytest.param(*case[1:], id=case[0])
                                         for case in LARGE_TABLE_ERRORS])
def test_large_table_errors(block, text):
    with pytest.raises(RuntimeError) as error:
        pixunpack.piz_decode(chunk(block, bitmap=FULL_BITMAP), 1, 1, [1])
    assert str(error.value) == text
