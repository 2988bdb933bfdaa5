"""Decoding speed of pixunpack.piz_decode against the openexr package's reader.

Writes large PIZ-compressed scanline images with the openexr package, then
times, alternately and several times over:
  pixunpack  read the file, take it apart into its chunks (header, offset
             table) and decode every chunk with piz_decode;
  openexr    read the same file with the openexr package on one thread.
Prints the rate of both in MB of decoded 16-bit pixel words per second (best
run of each), their ratio, and the rate of piz_decode alone on chunks already
in memory.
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
from pizkit import read_piz_image  # noqa: E402

WIDTH, HEIGHT = 2048, 1024
REPEATS = 15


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


def images():
    rng = np.random.default_rng(2024)
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float32)
    smooth = 0.5 + 0.4 * np.sin(x / 97.0) * np.cos(y / 61.0)
    noise = rng.normal(0.0, 1.0, (HEIGHT, WIDTH)).astype(np.float32)
    # Smooth content in the left half, noisy content in the right.
    mixed = np.where(x < WIDTH / 2, smooth, smooth + 0.2 * noise)
    yield "4 x HALF, smooth and noisy", {
        "R": smooth.astype(np.float16),
        "G": mixed.astype(np.float16),
        "B": (smooth + 0.02 * noise).astype(np.float16),
        "A": np.ones((HEIGHT, WIDTH), np.float16),
    }
    # Depth-like floats: a smooth surface with a little noise, quantised to 1/4096.
    depth = np.round((10.0 + 5.0 * smooth + 0.05 * noise) * 4096.0) / 4096.0
    yield "1 x FLOAT, smooth", {"Z": depth.astype(np.float32)}


def main():
    OpenEXR.set_global_thread_count(0)
    print("PIZ scanline files of %d x %d pixels; best of %d alternating runs"
          % (WIDTH, HEIGHT, REPEATS))
    with tempfile.TemporaryDirectory() as directory:
        for name, channels in images():
            path = os.path.join(directory, "image.exr")
            header = {"compression": OpenEXR.PIZ_COMPRESSION, "type": OpenEXR.scanlineimage}
            OpenEXR.File(header, dict(channels)).write(path)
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
            print("%s (file %.2f MB, %.1f MB of pixel words)" % (name, os.path.getsize(path) / 1e6, mb))
            print("  pixunpack %7.1f MB/s   openexr %7.1f MB/s   ratio %.2f   "
                  "(piz_decode alone %.1f MB/s)" % (mb / ours, mb / theirs, theirs / ours, mb / alone))
    return 0


if __name__ == "__main__":
    sys.exit(main())
