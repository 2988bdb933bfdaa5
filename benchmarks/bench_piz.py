"""Decoding speed of pixunpack.piz_decode against the openexr package's reader.

For each kind of image content, writes a PIZ-compressed scanline image with
the openexr package, then times, alternately and several times over:
  pixunpack  read the file, take it apart into its chunks (header, offset
             table) and decode every chunk with piz_decode;
  openexr    read the same file with the openexr package on one thread.
Prints one row per kind: the rate of both in MB of decoded 16-bit pixel words
per second (best run of each), their ratio, and the rate of piz_decode alone
on chunks already in memory.

A last row times a crafted chunk whose code table is built to be slow to
search against an ordinary chunk of about the same size, both through
piz_decode alone (in MB of chunk bytes per second).
"""
import os

# The image arrays are made with NumPy; keep its BLAS threads from spinning
# next to the measurements.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import sys  # noqa: E402
import tempfile  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402
import OpenEXR  # noqa: E402

import pixunpack  # noqa: E402

# The tests' reader of EXR files takes the file apart into its chunks.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from pizkit import read_piz_image, worst_case_chunk, write_piz_image  # noqa: E402

WIDTH, HEIGHT = 2048, 1024
REPEATS = int(os.environ.get("PIZ_BENCH_REPEATS", 9))
WORST_CASE_BYTES = 65000


def read_chunks(path):
    """(width, per-channel word counts, [(n_lines, chunk bytes)]) of a PIZ
    scanline file."""
    width, channels, chunks = read_piz_image(path)
    return width, [words for _, words in channels], [(n_lines, data) for _, n_lines, data in chunks]


def decode_chunks(width, sizes, chunks):
    return sum(len(pixunpack.piz_decode(chunk, width, n_lines, sizes)) for n_lines, chunk in chunks)


def decode_file(path):
    return decode_chunks(*read_chunks(path))


def read_with_openexr(path):
    with OpenEXR.File(path, separate_channels=True, num_threads=0) as f:
        return sum(channel.pixels.nbytes for channel in f.channels().values())


def timed(function, *args):
    start = time.perf_counter()
    result = function(*args)
    return time.perf_counter() - start, result


def smooth_surface(height, width):
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    return 0.5 + 0.4 * np.sin(x / 97.0) * np.cos(y / 61.0)


def id_blocks(rng, height, width, n_ids=300):
    """A few hundred distinct ids, constant over rectangular blocks."""
    ids = np.unique(rng.integers(1, 1 << 31, 2 * n_ids, dtype=np.uint32))[:n_ids]
    ids = rng.permutation(ids)
    by, bx = rng.integers(8, 64, 2)
    cells = rng.integers(0, n_ids, (height // by + 1, width // bx + 1))
    return ids[np.kron(cells, np.ones((by, bx), np.int64))[:height, :width]]


def images(height=HEIGHT, width=WIDTH):
    """(name, {channel: array}) for every kind of content."""
    rng = np.random.default_rng(2024)
    smooth = smooth_surface(height, width)
    noise = lambda: rng.normal(0.0, 1.0, (height, width)).astype(np.float32)  # noqa: E731
    yield "HALF smooth colour", {
        "R": (smooth + 0.002 * noise()).astype(np.float16),
        "G": (0.8 * smooth[:, ::-1] + 0.002 * noise()).astype(np.float16),
        "B": (0.25 + 0.5 * smooth[::-1] + 0.002 * noise()).astype(np.float16),
        "A": np.ones((height, width), np.float16),
    }
    yield "HALF heavy noise", {
        "R": (smooth + 0.3 * noise()).astype(np.float16),
        "G": (smooth + 0.3 * noise()).astype(np.float16),
        "B": (smooth + 0.3 * noise()).astype(np.float16),
    }
    # Depth-like floats: a smooth surface with a little noise, quantised to 1/4096.
    depth = np.round((10.0 + 5.0 * smooth + 0.05 * noise()) * 4096.0) / 4096.0
    yield "FLOAT depth quantised", {"Z": depth.astype(np.float32)}
    # A depth and a velocity-like channel with noise of about 1e-3 relative
    # in every mantissa bit.
    surface = 10.0 + 5.0 * smooth
    velocity = 2.0 * smooth[:, ::-1] - 1.0
    yield "FLOAT full-mantissa noise", {
        "Z": (surface * (1.0 + 1e-3 * noise())).astype(np.float32),
        "V": (velocity + 1e-3 * np.abs(velocity) * noise()).astype(np.float32),
    }
    yield "UINT ids in blocks", {"id": id_blocks(rng, height, width)}
    yield "constant channels", {
        "A": np.ones((height, width), np.float16),
        "Z": np.full((height, width), 1e4, np.float32),
        "id": np.full((height, width), 7, np.uint32),
    }
    yield "mix HALF, FLOAT, UINT", {
        "R": (smooth + 0.002 * noise()).astype(np.float16),
        "G": (smooth[::-1] + 0.05 * noise()).astype(np.float16),
        "Z": (surface * (1.0 + 1e-3 * noise())).astype(np.float32),
        "id": id_blocks(rng, height, width),
    }


def compare_with_openexr(directory, name, channels):
    path = os.path.join(directory, "image.exr")
    write_piz_image(path, channels)
    in_memory = read_chunks(path)
    ours = theirs = alone = float("inf")
    for _ in range(REPEATS):
        seconds, nbytes = timed(decode_file, path)
        ours = min(ours, seconds)
        seconds, nbytes_reference = timed(read_with_openexr, path)
        theirs = min(theirs, seconds)
        assert nbytes == nbytes_reference, (nbytes, nbytes_reference)
        alone = min(alone, timed(decode_chunks, *in_memory)[0])
    mb = nbytes / 1e6
    print("%-26s %6.2f %8.1f %8.1f %6.2f %10.1f"
          % (name, os.path.getsize(path) / 1e6, mb / ours, mb / theirs, theirs / ours, mb / alone))


def ordinary_chunk(directory, n_bytes):
    """The chunk of an openexr-written image of noisy HALF content whose
    size is closest to n_bytes: (chunk, width, n_lines, sizes)."""
    rng = np.random.default_rng(7)
    width = 1024
    path = os.path.join(directory, "ordinary.exr")
    write_piz_image(path, {"R": (smooth_surface(64, width) + 0.3 * rng.normal(
        0.0, 1.0, (64, width))).astype(np.float16)})
    _, channels, chunks = read_piz_image(path)
    n_lines, data = min(((n, d) for _, n, d in chunks), key=lambda c: abs(len(c[1]) - n_bytes))
    # Narrow the image until a chunk comes close to the wanted size.
    scale = n_bytes / len(data)
    width = max(16, int(width * scale))
    write_piz_image(path, {"R": (smooth_surface(64, width) + 0.3 * rng.normal(
        0.0, 1.0, (64, width))).astype(np.float16)})
    _, channels, chunks = read_piz_image(path)
    n_lines, data = min(((n, d) for _, n, d in chunks), key=lambda c: abs(len(c[1]) - n_bytes))
    return data, width, n_lines, [size for _, size in channels]


def compare_worst_case(directory):
    crafted, n_words = worst_case_chunk(WORST_CASE_BYTES)
    ordinary = ordinary_chunk(directory, len(crafted))
    slow = fast = float("inf")
    for _ in range(REPEATS):
        slow = min(slow, timed(pixunpack.piz_decode, crafted, n_words, 1, [1])[0])
        fast = min(fast, timed(pixunpack.piz_decode, *ordinary)[0])
    print("crafted worst-case chunk: %d bytes in %.3f ms (%.1f MB/s of chunk bytes); "
          "ordinary chunk: %d bytes in %.3f ms (%.1f MB/s); time per byte %.1fx the ordinary"
          % (len(crafted), slow * 1e3, len(crafted) / slow / 1e6, len(ordinary[0]), fast * 1e3,
             len(ordinary[0]) / fast / 1e6, (slow / len(crafted)) / (fast / len(ordinary[0]))))


def main():
    OpenEXR.set_global_thread_count(0)
    print("PIZ scanline files of %d x %d pixels; best of %d alternating runs; MB/s of pixel words"
          % (WIDTH, HEIGHT, REPEATS))
    print("%-26s %6s %8s %8s %6s %10s" % ("content", "file MB", "pixunp.", "openexr", "ratio",
                                          "alone"))
    selected = sys.argv[1:]
    with tempfile.TemporaryDirectory() as directory:
        for name, channels in images():
            if not selected or any(s in name for s in selected):
                compare_with_openexr(directory, name, channels)
        if not selected or "worst" in selected:
            compare_worst_case(directory)
    return 0


if __name__ == "__main__":
    sys.exit(main())
