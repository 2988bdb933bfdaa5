"""Helpers of the pixunpack tests: the module, hand-built chunks, and real PIZ
files written by the openexr package and taken apart here.
"""
import importlib
import os
import struct

import numpy as np


def load_pixunpack():
    module = importlib.import_module("pixunpack")
    if os.environ.get("GALG_SANITIZED"):
        # The sanitizer run must test the instrumented build, not the installed one.
        assert "build-sanitize" in module.__file__, module.__file__
    return module


# ---------------------------------------------------------------------------
# Hand-built chunks.

def pack_bits(bits):
    """Bytes of a string of '0'/'1' (spaces ignored), most significant bit
    first, the last byte padded with zeros."""
    bits = bits.replace(" ", "")
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def fields(*values, width=6):
    """Bit string of code-length table fields, `width` bits each."""
    return "".join(format(v, "0%db" % width) for v in values)


def huffman_block(s_lo, s_hi, table, stream, n_bits=None, extra=b""):
    """Huffman block: 20-byte header, the table bits packed into whole bytes,
    the stream bits packed into whole bytes, then `extra`. `n_bits` defaults
    to the number of stream bits."""
    stream = stream.replace(" ", "")
    if n_bits is None:
        n_bits = len(stream)
    header = struct.pack("<IiiiI", s_lo, s_hi, 0, n_bits, 0)
    return header + pack_bits(table) + pack_bits(stream) + extra


# Bitmap (minimum, maximum, bytes) with the values 1 .. 15 present: the
# reverse table maps 0 .. 15 to themselves and everything above to 0, and the
# wavelet is the 14-bit one.
BITMAP_0_TO_15 = (0, 1, b"\xff\xff")
EMPTY_BITMAP = (8191, 0, b"")


def chunk(block, bitmap=BITMAP_0_TO_15, length=None, trailing=b""):
    """Compressed chunk: bitmap bounds and bytes, Huffman block length (default
    the block's), the block, then `trailing`."""
    minimum, maximum, data = bitmap
    if length is None:
        length = len(block)
    return struct.pack("<HH", minimum, maximum) + data + struct.pack("<i", length) + block + trailing


def words(*values):
    """Expected result: little-endian 16-bit words."""
    return struct.pack("<%dH" % len(values), *values)


# ---------------------------------------------------------------------------
# Real PIZ files.

# EXR pixel types: 16-bit words per pixel.
WORDS_PER_PIXEL = {0: 2, 1: 1, 2: 2}  # UINT, HALF, FLOAT


def write_piz_image(path, channels):
    """Writes a scanline PIZ image of the given {name: 2-D array} channels."""
    import OpenEXR

    header = {"compression": OpenEXR.PIZ_COMPRESSION, "type": OpenEXR.scanlineimage}
    OpenEXR.File(header, dict(channels)).write(path)


def read_piz_image(path):
    """Takes a scanline file apart: (width, [(channel name, words per pixel)]
    in file order, [(first line, number of lines, chunk bytes)])."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"\x76\x2f\x31\x01", "not an EXR file"
    pos = 8
    attributes = {}
    while data[pos] != 0:
        end = data.index(b"\0", pos)
        name = data[pos:end].decode()
        pos = data.index(b"\0", end + 1) + 1
        (size,) = struct.unpack_from("<i", data, pos)
        attributes[name] = data[pos + 4:pos + 4 + size]
        pos += 4 + size
    pos += 1
    assert attributes["compression"] == b"\x04", "not PIZ"
    channels = []
    listing = attributes["channels"]
    p = 0
    while listing[p] != 0:
        end = listing.index(b"\0", p)
        name = listing[p:end].decode()
        (pixel_type,) = struct.unpack_from("<i", listing, end + 1)
        channels.append((name, WORDS_PER_PIXEL[pixel_type]))
        p = end + 1 + 16
    x0, y0, x1, y1 = struct.unpack("<4i", attributes["dataWindow"])
    count = (y1 - y0 + 32) // 32  # PIZ chunks hold 32 lines
    chunks = []
    for offset in struct.unpack_from("<%dQ" % count, data, pos):
        y, size = struct.unpack_from("<ii", data, offset)
        chunks.append((y - y0, min(32, y1 + 1 - y), data[offset + 8:offset + 8 + size]))
    return x1 - x0 + 1, channels, chunks


def pixel_words(channels, names):
    """(lines, width, words per pixel) array of uint16: each pixel's words of
    the named channels in that order, low word first for 32-bit samples."""
    planes = []
    for name in names:
        array = np.ascontiguousarray(channels[name])
        lines, width = array.shape
        planes.append(array.view("<u2").reshape(lines, width, -1))
    return np.concatenate(planes, axis=2)


def chunk_kind(data, n_words):
    """'raw' for a chunk stored uncompressed, else the wavelet variant that
    its bitmap selects: '14' or '16'."""
    if len(data) == 2 * n_words:
        return "raw"
    minimum, maximum = struct.unpack_from("<HH", data)
    bitmap = bytearray(8192)
    if maximum >= minimum:
        bitmap[minimum:maximum + 1] = data[4:4 + maximum - minimum + 1]
    bitmap[0] &= 0xFE  # the value 0 is always present and not counted
    largest_index = sum(bin(b).count("1") for b in bitmap)
    return "14" if largest_index < 16384 else "16"


def length_table(lengths, s_lo, s_hi):
    """Table bits for the code lengths {symbol: length} of the symbols s_lo ..
    s_hi, stretches of symbols without code written as zero runs."""
    bits = []
    i = s_lo
    while i <= s_hi:
        if lengths.get(i, 0):
            bits.append(format(lengths[i], "06b"))
            i += 1
            continue
        j = i
        while j <= s_hi and not lengths.get(j, 0) and j - i < 261:
            j += 1
        run = j - i
        if run >= 6:
            bits.append(format(63, "06b") + format(run - 6, "08b"))
        elif run >= 2:
            bits.append(format(57 + run, "06b"))
        else:
            bits.append(format(0, "06b"))
        i = j
    return "".join(bits)


def canonical_codes(lengths):
    """{symbol: (length, code)} of the canonical code for {symbol: length}:
    longer codes take the numerically smaller values, codes of one length
    follow symbol order."""
    count = [0] * 59
    for length in lengths.values():
        count[length] += 1
    start = [0] * 59
    c = 0
    for length in range(58, 0, -1):
        start[length] = c
        c = (c + count[length]) >> 1
    codes = {}
    for symbol in sorted(lengths):
        length = lengths[symbol]
        codes[symbol] = (length, start[length])
        start[length] += 1
    return codes


def code_bits(codes, symbol):
    length, code = codes[symbol]
    return format(code, "0%db" % length)


# Every value present: the reverse table maps each decoded word to itself.
FULL_BITMAP = (0, 8191, b"\xff" * 8192)

# A code table built to be slow for a decoder that searches the codes sharing
# a 14-bit prefix: symbols 0 .. 32766 have 30-bit codes and symbols 32767 and
# 32768 15-bit codes, all under the prefix 0^14; the 15-bit code of 32768 is
# matched by none of the 30-bit codes, which come first in symbol order.
# Symbol 32769 (the run symbol) has a 14-bit code.
WORST_CASE_LENGTHS = {**{s: 30 for s in range(32767)}, 32767: 15, 32768: 15, 32769: 14}
WORST_CASE_SYMBOL = 32768


def worst_case_chunk(n_bytes):
    """(chunk, number of words) of about n_bytes bytes: the table above, then
    a stream that repeats the code of WORST_CASE_SYMBOL. Decodes, through the
    full bitmap, to that many words of that value."""
    s_lo, s_hi = 0, max(WORST_CASE_LENGTHS)
    table = length_table(WORST_CASE_LENGTHS, s_lo, s_hi)
    bits = code_bits(canonical_codes(WORST_CASE_LENGTHS), WORST_CASE_SYMBOL)
    fixed = 4 + len(FULL_BITMAP[2]) + 4 + 20 + (len(table) + 7) // 8
    n_words = max(1, (n_bytes - fixed) * 8 // len(bits))
    block = huffman_block(s_lo, s_hi, table, bits * n_words)
    return chunk(block, bitmap=FULL_BITMAP), n_words


def encode(codes, symbols, run_symbol=None):
    """Stream bits of a list of symbols; an item (run_symbol, n) is the run
    symbol followed by its 8-bit count n."""
    bits = []
    for item in symbols:
        if isinstance(item, tuple):
            bits.append(code_bits(codes, run_symbol) + format(item[1], "08b"))
        else:
            bits.append(code_bits(codes, item))
    return "".join(bits)
