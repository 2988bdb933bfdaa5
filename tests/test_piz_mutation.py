"""Random mutations of real PIZ chunks: truncations, bit flips, altered header
fields and geometry. Every call must either return 2N bytes or fail with
RuntimeError, ValueError or MemoryError; the sanitizer run also checks that
no call reads or writes outside its buffers.

The sequence of mutations is fixed by the seed; the loop stops after a time
bound (PIZ_MUTATION_SECONDS, default 10 s, 40 s in the sanitizer run).
"""
import os
import random
import struct
import time

import numpy as np
import pytest

from pizkit import load_pixunpack, read_piz_image, write_piz_image

pixunpack = load_pixunpack()

SEED = 0x5EED_2F1D
MAX_ITERATIONS = 200_000
SECONDS = float(os.environ.get("PIZ_MUTATION_SECONDS",
                               40 if os.environ.get("GALG_SANITIZED") else 10))
ALLOWED = (RuntimeError, ValueError, MemoryError)


def images():
    rng = np.random.default_rng(5)
    y, x = np.mgrid[0:45, 0:131].astype(np.float64)
    yield {
        "R": (np.sin(x / 9.0) * np.cos(y / 7.0)).astype(np.float16),
        "G": (x / 131.0 + rng.normal(0, 0.01, x.shape)).astype(np.float16),
        "A": np.ones(x.shape, np.float16),
    }
    t = (y * 131 + x) / (45 * 131)
    yield {"E": np.exp2(t * 30.0 - 14.0).astype(np.float16),
           "U": (x * 3 + y * 1000).astype(np.uint32)}
    yield {"Z": (np.sin(x / 20.0) * np.cos(y / 11.0)).astype(np.float32)}
    yield {"C": np.full(x.shape, 0.5, np.float16), "I": rng.integers(0, 4, x.shape).astype(np.uint32)}


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    chunks = []
    for i, channels in enumerate(images()):
        path = tmp_path_factory.mktemp("mutation") / ("image%d.exr" % i)
        write_piz_image(str(path), channels)
        width, file_channels, file_chunks = read_piz_image(str(path))
        sizes = [size for _, size in file_channels]
        for _, n_lines, data in file_chunks:
            if len(data) != 2 * width * n_lines * sum(sizes):  # compressed only
                chunks.append((data, width, n_lines, sizes))
    assert chunks
    return chunks


INTERESTING = [0, 1, 2, 19, 20, 255, 8191, 8192, 16383, 16384, 65535, 65536, 65537,
               2**31 - 1, -1, -2, -7, -8, -(2**31)]


def field_offsets(data):
    """Offsets of the header fields: bitmap bounds, Huffman block length, and
    the Huffman header's first symbol, last symbol and bit count."""
    offsets = [(0, "H"), (2, "H")]
    if len(data) >= 4:
        minimum, maximum = struct.unpack_from("<HH", data)
        b = 4 + (maximum - minimum + 1) if maximum >= minimum else 4
        offsets.append((b, "i"))
        offsets += [(b + 4 + k, "i") for k in (0, 4, 12)]
    return [(o, f) for o, f in offsets if o + struct.calcsize(f) <= len(data)]


def mutate(rng, data, width, n_lines, sizes):
    data = bytearray(data)
    kind = rng.randrange(7)
    if kind == 0:  # truncation
        del data[rng.randrange(len(data)):]
    elif kind == 1:  # bit flips
        for _ in range(rng.randint(1, 8)):
            i = rng.randrange(len(data) * 8)
            data[i // 8] ^= 1 << (i % 8)
    elif kind == 2:  # random bytes
        for _ in range(rng.randint(1, 4)):
            data[rng.randrange(len(data))] = rng.randrange(256)
    elif kind == 3:  # a header field
        offset, form = rng.choice(field_offsets(data))
        (value,) = struct.unpack_from("<" + form, data, offset)
        value = rng.choice([rng.choice(INTERESTING), value + rng.randint(-3, 3),
                            rng.getrandbits(32) - 2**31])
        if form == "H":
            value &= 0xFFFF
        else:
            value = (value + 2**31) % 2**32 - 2**31
        struct.pack_into("<" + form, data, offset, value)
    elif kind == 4:  # bytes removed or inserted in the middle
        i = rng.randrange(len(data))
        if rng.random() < 0.5:
            del data[i:i + rng.randint(1, 16)]
        else:
            data[i:i] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 16)))
    elif kind == 5:  # the geometry
        width += rng.choice([-width - 1, -1, 1, 2])
        n_lines += rng.choice([-n_lines, -1, 1])
        if rng.random() < 0.5:
            sizes = [max(0, s + rng.choice([-1, 0, 1])) for s in sizes] + rng.choice([[], [1]])
    else:  # the bitmap bounds and a bit flip together
        struct.pack_into("<HH", data, 0, rng.randrange(8193), rng.randrange(8193))
        if data:
            data[rng.randrange(len(data))] ^= 1 << rng.randrange(8)
    return bytes(data), width, n_lines, sizes


def test_mutated_chunks_fail_cleanly(corpus):
    rng = random.Random(SEED)
    deadline = time.monotonic() + SECONDS
    outcomes = {"decoded": 0, "refused": 0}
    for iteration in range(MAX_ITERATIONS):
        if time.monotonic() > deadline:
            break
        args = mutate(rng, *rng.choice(corpus))
        where = "seed %#x, iteration %d" % (SEED, iteration)
        try:
            result = pixunpack.piz_decode(*args)
        except ALLOWED:
            outcomes["refused"] += 1
            continue
        except Exception as error:
            pytest.fail("%s: %r" % (where, error))
        data, width, n_lines, sizes = args
        assert len(result) == 2 * width * n_lines * sum(sizes), where
        # Every result byte comes from the input: a second call gives the same.
        assert pixunpack.piz_decode(*args) == result, where
        outcomes["decoded"] += 1
    assert outcomes["refused"] > 0 and outcomes["decoded"] > 0, outcomes
