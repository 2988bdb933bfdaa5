"""pixunpack: the module, argument conversion, stored-uncompressed chunks, the
chunk header checks and their order, the reverse table and the wavelet
variants, on hand-built chunks with hand-worked results."""
import resource
import struct

import pytest

from pizkit import (BITMAP_0_TO_15, EMPTY_BITMAP, chunk, fields, huffman_block, length_table,
                    load_pixunpack, words)

pixunpack = load_pixunpack()
decode = pixunpack.piz_decode

# A valid Huffman block for three one-word pixels: codes 0: "1", 1: "01",
# 2: "000", run: "001"; the stream "1 01 000" gives the words 0, 1, 2.
BLOCK_012 = huffman_block(0, 3, fields(1, 2, 3, 3), "1 01 000")


def test_module_interface():
    assert pixunpack.__doc__ == "Dependency-free OpenEXR PIZ (Huffman + wavelet + range) decoder"
    assert [n for n in dir(pixunpack) if not n.startswith("__")] == ["piz_decode"]
    doc = decode.__doc__
    assert doc.startswith("piz_decode(chunk: bytes, width: ")
    assert doc.endswith("\nDecode a PIZ chunk into interleaved little-endian uint16 pixel bytes.\n")
    # All four arguments by name.
    assert decode(sizes=[1], n_lines=1, width=2, chunk=b"\x01\x02\x03\x04") == b"\x01\x02\x03\x04"


class Index:
    def __index__(self):
        return 2


class IntOnly:
    def __int__(self):
        return 2


class BytesSubclass(bytes):
    pass


def raising_sizes():
    yield 1
    raise KeyError("sizes source failed")


RAW = b"\x01\x02\x03\x04"  # two one-word pixels, stored uncompressed

ACCEPTED = [
    # chunk, width, n_lines, sizes
    pytest.param(BytesSubclass(RAW), 2, 1, [1], id="bytes-subclass"),
    pytest.param(RAW[:2], True, True, [True], id="bool"),
    pytest.param(RAW, Index(), 1, [1], id="index"),
    pytest.param(RAW, IntOnly(), 1, [1], id="int-only"),
    pytest.param(RAW, 2, 1, (1,), id="tuple"),
    pytest.param(RAW, 2, 1, range(1, 2), id="range"),
    pytest.param(RAW, 2, 1, bytearray(b"\x01"), id="bytearray-sizes"),
    pytest.param(RAW, 2, 1, (s for s in [1]), id="generator"),
    pytest.param(RAW, 2, 1, {1}, id="set"),
    pytest.param(RAW, 2, 1, frozenset([1]), id="frozenset"),
    pytest.param(RAW, 2, 1, {1: "a"}.keys(), id="dict-keys"),
    pytest.param(RAW, 2, 1, {"a": 1}.values(), id="dict-values"),
    pytest.param(RAW, 2, 1, map(int, "1"), id="map"),
]


@pytest.mark.parametrize("chunk_arg, width, n_lines, sizes", ACCEPTED)
def test_accepted_arguments(chunk_arg, width, n_lines, sizes):
    # Stored uncompressed, one channel: the result is the chunk.
    assert decode(chunk_arg, width, n_lines, sizes) == bytes(chunk_arg)


REFUSED = [
    pytest.param(bytearray(RAW), 2, 1, [1], id="bytearray-chunk"),
    pytest.param(memoryview(RAW), 2, 1, [1], id="memoryview-chunk"),
    pytest.param("abcd", 2, 1, [1], id="str-chunk"),
    pytest.param(None, 2, 1, [1], id="none-chunk"),
    pytest.param(RAW, 2.0, 1, [1], id="float-width"),
    pytest.param(RAW, 2, 2**31, [1], id="n_lines-too-large"),
    pytest.param(RAW, -2**31 - 1, 1, [1], id="width-too-small"),
    pytest.param(RAW, None, 1, [1], id="none-width"),
    pytest.param(RAW, 2, 1, {1: 1}, id="dict-sizes"),
    pytest.param(RAW, 2, 1, "1", id="str-sizes"),
    pytest.param(RAW, 2, 1, b"\x01", id="bytes-sizes"),
    pytest.param(RAW, 2, 1, [1.0], id="float-size"),
    pytest.param(RAW, 2, 1, [2**31], id="size-too-large"),
    pytest.param(RAW, 2, 1, {1: 1}.items(), id="dict-items"),
    pytest.param(RAW, 2, 1, 1, id="int-sizes"),
]


@pytest.mark.parametrize("chunk_arg, width, n_lines, sizes", REFUSED)
def test_refused_arguments(chunk_arg, width, n_lines, sizes):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        decode(chunk_arg, width, n_lines, sizes)


def test_error_of_the_sizes_object_reaches_the_caller():
    with pytest.raises(KeyError, match="sizes source failed"):
        decode(RAW, 2, 1, raising_sizes())


# ---------------------------------------------------------------------------
# Stored-uncompressed chunks: exactly 2 * width * n_lines * sum(sizes) bytes.

RAW_CASES = [
    # chunk words, width, n_lines, sizes, result words
    pytest.param([7, 8, 9], 3, 1, [1], [7, 8, 9], id="one-channel-unchanged"),
    # a0 a1 | b0 b0' b1 b1'  ->  a0 b0 b0' a1 b1 b1'
    pytest.param([0xA0, 0xA1, 0xB0, 0xB8, 0xB1, 0xB9], 2, 1, [1, 2],
                 [0xA0, 0xB0, 0xB8, 0xA1, 0xB1, 0xB9], id="sizes-1-2"),
    # Two lines, a channel of size 0 contributes nothing:
    # line 0: p0 p0' p1 p1' | q0 q1   line 1: r0 r0' r1 r1' | s0 s1
    pytest.param([1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16], 2, 2, [2, 0, 1],
                 [1, 2, 5, 3, 4, 6, 11, 12, 15, 13, 14, 16], id="two-lines-size-0"),
]


@pytest.mark.parametrize("chunk_words, width, n_lines, sizes, expected", RAW_CASES)
def test_stored_uncompressed(chunk_words, width, n_lines, sizes, expected):
    assert decode(words(*chunk_words), width, n_lines, sizes) == words(*expected)


@pytest.mark.parametrize("width, n_lines, sizes", [(0, 0, []), (5, 3, []), (0, 7, [2]),
                                                   (4, 0, [1]), (4, 4, [0, 0])])
def test_empty_result(width, n_lines, sizes):
    assert decode(b"", width, n_lines, sizes) == b""


def test_raw_length_wins_over_a_valid_header():
    # 2N bytes that form a valid compressed chunk are still taken as stored.
    compressed = chunk(BLOCK_012)
    n = len(compressed) // 2
    assert len(compressed) == 2 * n
    assert decode(compressed, n, 1, [1]) == compressed
    # One byte more and the same bytes are a compressed chunk: its Huffman
    # block gives three words, not n.
    with pytest.raises(RuntimeError, match="^Huffman data too short$"):
        decode(compressed + b"\0", n, 1, [1])


# ---------------------------------------------------------------------------
# Chunk header checks, in the order in which they are made.

def bitmap_chunk(minimum, maximum, data, tail=b""):
    return struct.pack("<HH", minimum, maximum) + data + tail


def full(minimum, maximum):
    return bitmap_chunk(minimum, maximum, b"\0" * (maximum - minimum + 1))


HEADER_ERRORS = [
    # chunk, width, text
    pytest.param(b"\x01\x02\x03", 3, "truncated PIZ data", id="3-bytes"),
    pytest.param(b"\x01\x02\x03", -3, "truncated PIZ data", id="3-bytes-negative-n"),
    pytest.param(bitmap_chunk(5, 3, b"\0" * 20), 3, "invalid PIZ bitmap", id="max-below-min"),
    pytest.param(bitmap_chunk(8191, 1, b"\0" * 20), 3, "invalid PIZ bitmap", id="not-empty-form"),
    pytest.param(bitmap_chunk(0, 8192, b"\0" * 8193), 3, "invalid PIZ bitmap", id="max-8192"),
    # The full bitmap needs 4 + 8192 bytes.
    pytest.param(full(0, 8191)[:8195], 3, "truncated PIZ bitmap", id="bitmap-one-byte-short"),
    pytest.param(bitmap_chunk(8191, 0, b"\0\0\0"), 3, "truncated PIZ data",
                 id="empty-bitmap-no-length"),
    pytest.param(full(10, 12) + b"\0\0\0", 3, "truncated PIZ data", id="no-length"),
    pytest.param(chunk(BLOCK_012, length=len(BLOCK_012) + 1), 3, "truncated PIZ Huffman data",
                 id="block-one-byte-too-long"),
    pytest.param(chunk(BLOCK_012, length=2**31 - 1), 3, "truncated PIZ Huffman data",
                 id="block-int32-max"),
    # A negative length fails only when it reaches back before the chunk.
    pytest.param(chunk(BLOCK_012, length=-(4 + 2 + 4) - 1), 3, "truncated PIZ Huffman data",
                 id="block-length-before-start"),
    pytest.param(chunk(BLOCK_012, length=-(4 + 2 + 4)), 3, "truncated Huffman data",
                 id="block-length-negative"),
    pytest.param(chunk(b"\0" * 19, bitmap=EMPTY_BITMAP), 3, "truncated Huffman data",
                 id="block-below-20"),
    # Width negative: N < 0 fails after the header checks...
    pytest.param(bitmap_chunk(5, 3, b""), -3, "invalid PIZ bitmap", id="bitmap-before-n"),
]


@pytest.mark.parametrize("data, width, text", HEADER_ERRORS)
def test_header_errors(data, width, text):
    with pytest.raises(RuntimeError) as error:
        decode(data, width, 1, [1])
    assert str(error.value) == text


@pytest.mark.parametrize("data", [
    pytest.param(chunk(BLOCK_012), id="valid-block"),
    pytest.param(chunk(b"\0" * 19, bitmap=EMPTY_BITMAP), id="block-below-20"),
])
def test_negative_word_count_fails_before_the_huffman_stage(data):
    # ...but before any Huffman check.
    with pytest.raises(ValueError):
        decode(data, -3, 1, [1])


@pytest.mark.parametrize("data", [
    pytest.param(chunk(b"\0" * 19, bitmap=EMPTY_BITMAP), id="empty-bitmap-short-block"),
    pytest.param(chunk(b"", length=-(4 + 2 + 4)), id="negative-length"),
])
def test_no_words_no_huffman_stage(data):
    assert decode(data, 0, 1, [1]) == b""


def test_trailing_bytes_are_ignored():
    assert decode(chunk(BLOCK_012, trailing=b"\xff" * 9), 3, 1, [1]) == words(0, 1, 2)


NEGATIVE_GEOMETRY = [
    # chunk, width, n_lines, sizes, exception, text (None: the standard
    # library's length-error text for the negative word count)
    # Both sides negative once multiplied to a positive count, and a chunk of
    # that many bytes was "decoded" to zeros.
    pytest.param(b"\x01\x02" * 6, -2, -3, [1], RuntimeError, "truncated PIZ Huffman data",
                 id="raw-length-both-negative"),
    pytest.param(bytes(12), -2, -3, [1], ValueError, None, id="raw-length-zeros-both-negative"),
    pytest.param(chunk(BLOCK_012), -3, -1, [1], ValueError, None, id="valid-block-both-negative"),
    pytest.param(chunk(b"\0" * 19, bitmap=EMPTY_BITMAP), -1, -1, [2], ValueError, None,
                 id="short-block-both-negative"),
    # Negative whatever the other factors: a zero side or no size at all.
    pytest.param(chunk(BLOCK_012), -3, 0, [1], ValueError, None, id="lines-0"),
    pytest.param(chunk(BLOCK_012), 2, -1, [], ValueError, None, id="no-sizes"),
    pytest.param(b"", -1, 0, [1], RuntimeError, "truncated PIZ data", id="empty-chunk"),
]


@pytest.mark.parametrize("data, width, n_lines, sizes, exception, text", NEGATIVE_GEOMETRY)
def test_negative_width_or_lines_never_decode(data, width, n_lines, sizes, exception, text):
    with pytest.raises(exception) as error:
        decode(data, width, n_lines, sizes)
    if text is not None:
        assert str(error.value) == text


# ---------------------------------------------------------------------------
# Limits of the geometry.

def test_negative_channel_size_is_refused_before_anything_else():
    for data in (b"\x01\x02\x03", b"\0" * 4, chunk(BLOCK_012)):
        with pytest.raises(ValueError, match="^negative channel size$"):
            decode(data, 2, 1, [1, -1, 1])


@pytest.mark.parametrize("width, n_lines, sizes", [
    pytest.param(65536, 32768, [1], id="2**31-words"),
    pytest.param(2**31 - 1, 2**31 - 1, [2**31 - 1] * 3, id="word-count-overflows"),
    pytest.param(-(2**31), -(2**31), [2**31 - 1] * 2, id="negative-product-overflows"),
])
def test_too_many_words(width, n_lines, sizes):
    with pytest.raises(ValueError):
        decode(chunk(BLOCK_012), width, n_lines, sizes)


def test_large_word_count_is_not_committed_before_the_stream_is_checked():
    # 2^31 - 1 words declared, three in the stream: the Huffman stage reports
    # the short stream without having reserved gigabytes for the words.
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    with pytest.raises(RuntimeError, match="^Huffman data too short$"):
        decode(chunk(BLOCK_012), 2**31 - 1, 1, [1])
    grown_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
    assert grown_kib < 256 * 1024


# ---------------------------------------------------------------------------
# Reverse table and wavelet variants.

def block_for(symbols, stream):
    """Huffman block whose table gives the given symbols (ascending, the last
    one being the run symbol) the canonical codes of the lengths given, and the
    stream bits."""
    s_hi = max(symbols)
    return huffman_block(0, s_hi, length_table(symbols, 0, s_hi), stream)


def test_reverse_table():
    # Values 3, 7 and 300 present: indices 1, 2, 3 map to them, index 4 is
    # past the table and maps to 0. One line: no wavelet level.
    bitmap = bytearray(38)
    for value in (3, 7, 300):
        bitmap[value // 8] |= 1 << (value % 8)
    # Six symbols of 3 bits: symbol k has the code k; 5 is the run symbol.
    block = block_for({k: 3 for k in range(6)}, "000 001 010 011 100")
    assert decode(chunk(block, bitmap=(0, 37, bytes(bitmap))), 5, 1, [1]) == words(0, 3, 7, 300, 0)


def bits_set_up_to(last_value):
    """Bitmap with the values 1 .. last_value present."""
    data = bytearray(last_value // 8 + 1)
    for value in range(1, last_value + 1):
        data[value // 8] |= 1 << (value % 8)
    return (0, len(data) - 1, bytes(data))


# 2 x 2 pixels whose decoded words (before the wavelet) are a, d, 0, 0.
def square(a, d):
    if d == 0:
        # 0: "1", a: "00", run: "01"
        return block_for({0: 1, a: 2, a + 1: 2}, "00 1 1 1")
    # 0: "1", a: "01", d: "000", run: "001" (a < d)
    return block_for({0: 1, a: 2, d: 3, d + 1: 3}, "01 000 1 1")


WAVELET_CASES = [
    # Values 1 .. 16383 present: the largest index is 16383, 14-bit variant.
    # unmix14(a, 0) = (a, a) at every step: all four words a.
    pytest.param(bits_set_up_to(16383), 5, 0, [5, 5, 5, 5], id="14-bit-constant"),
    # Words 4, -1, 0, 0: rows give (4, 4) and (-1, -1); then each row
    # unmix14(4, -1) = (4 + 1 - 1, 4 + 1) = (4, 5).
    pytest.param(bits_set_up_to(16383), 4, 0xFFFF, [4, 5, 4, 5], id="14-bit-signed-difference"),
    # Values 1 .. 16384: the largest index is 16384, 16-bit variant:
    # columns: unmix16(a, 0) = (a - 32768, a), unmix16(0, 0) = (32768, 0);
    # rows: unmix16(a - 32768, 32768) = (a - 49152, a - 49152),
    #       unmix16(a, 0) = (a - 32768, a).
    # With a = 5: indices 16389, 16389, 32773 lie past the table (0), 5 -> 5.
    pytest.param(bits_set_up_to(16384), 5, 0, [0, 0, 0, 5], id="16-bit-at-boundary"),
    # Every value present (the table is the identity): a = 49153 gives
    # 1, 1, 16385, 49153.
    pytest.param((0, 8191, b"\xff" * 8192), 49153, 0, [1, 1, 16385, 49153], id="16-bit-all-values"),
]


@pytest.mark.parametrize("bitmap, a, d, expected", WAVELET_CASES)
def test_wavelet_variants(bitmap, a, d, expected):
    assert decode(chunk(square(a, d), bitmap=bitmap), 2, 2, [1]) == words(*expected)


def test_odd_column_and_line():
    # 3 x 5 pixels: one level of pair distance 1 over the blocks of rows 0-1
    # and 2-3, then the odd column 2 (rows 0-1 and 2-3) and the odd line 4
    # (columns 0-1). With every difference word 0, each pair becomes its
    # first word twice (unmix14(u, 0) = (u, u)); the corner (4, 2) is no
    # pair's member and stays.
    decoded = [1, 0, 2,
               0, 0, 0,
               3, 0, 0,
               0, 0, 0,
               4, 0, 5]
    expected = [1, 1, 2,
                1, 1, 2,
                3, 3, 0,
                3, 3, 0,
                4, 4, 5]
    # Symbol k has the 3-bit code k; 7 is the run symbol.
    block = block_for({k: 3 for k in range(8)}, " ".join(format(w, "03b") for w in decoded))
    assert decode(chunk(block), 3, 5, [1]) == words(*expected)


def test_pixel_interleaving_after_decoding():
    # Two channels of sizes 1 and 2, two pixels, one line: the words decode
    # channel after channel (a0 a1 | b0 b0' b1 b1') and come out per pixel.
    # Symbol k has the 3-bit code k; 7 is the run symbol.
    block = block_for({k: 3 for k in range(8)}, "001 010 011 100 101 110")
    assert decode(chunk(block, bitmap=BITMAP_0_TO_15), 2, 1, [1, 2]) == words(1, 3, 4, 2, 5, 6)
