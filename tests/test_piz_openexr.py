"""piz_decode against PIZ images written by the openexr package.

Each image is written to a temporary file with PIZ compression, taken apart
here (header, channel list, offset table, chunks), and every chunk must decode
to the pixel words of the arrays that were written, interleaved per pixel with
the channels in file order (sorted by name).
"""
import numpy as np
import pytest

from pizkit import chunk_kind, load_pixunpack, pixel_words, read_piz_image, write_piz_image

pixunpack = load_pixunpack()


def grid(lines, width):
    y, x = np.mgrid[0:lines, 0:width].astype(np.float64)
    return y, x


def smooth_rgba(lines, width):
    y, x = grid(lines, width)
    return {
        "R": (np.sin(x / 20.0) * np.cos(y / 9.0)).astype(np.float16),
        "G": (x / width).astype(np.float16),
        "B": (0.25 + y / lines).astype(np.float16),
        "A": np.ones((lines, width), np.float16),
    }


def exponential_half(lines, width):
    # Distinct values over some 30 binary exponents: more than 16384 of them
    # in a chunk, which selects the 16-bit wavelet.
    y, x = grid(lines, width)
    t = (y * width + x) / (lines * width)
    return {"E": np.exp2(t * 30.0 - 14.0).astype(np.float16)}


def sine_float(lines, width):
    y, x = grid(lines, width)
    return {"Z": (np.sin(x / 50.0) * np.cos(y / 30.0)).astype(np.float32)}


def ramp_float(lines, width):
    y, x = grid(lines, width)
    return {"Z": (x * 0.001 + y).astype(np.float32)}


def ramp_uint(lines, width):
    y, x = grid(lines, width)
    return {"U": ((y * width + x) * 3).astype(np.uint32)}


def small_uint(lines, width):
    rng = np.random.default_rng(11)
    return {"U": rng.integers(0, 5, (lines, width)).astype(np.uint32)}


def noisy_half(lines, width):
    rng = np.random.default_rng(12)
    y, x = grid(lines, width)
    return {"N": (np.sin(x / 30.0) + rng.normal(0.0, 0.05, (lines, width))).astype(np.float16)}


def float_mantissa_noise(lines, width):
    # Noise in every mantissa bit: tens of thousands of distinct low words,
    # most of them with codes longer than 14 bits.
    rng = np.random.default_rng(13)
    y, x = grid(lines, width)
    surface = 10.0 + 5.0 * np.sin(x / 97.0) * np.cos(y / 61.0)
    return {"Z": (surface * (1.0 + 1e-3 * rng.normal(0.0, 1.0, (lines, width)))).astype(np.float32),
            "V": (np.cos(x / 50.0) * (1.0 + 1e-3 * rng.normal(0.0, 1.0, (lines, width)))).astype(np.float32)}


def heavy_noise_half(lines, width):
    rng = np.random.default_rng(14)
    y, x = grid(lines, width)
    return {"N": (np.sin(x / 30.0) + rng.normal(0.0, 0.3, (lines, width))).astype(np.float16)}


def constant(lines, width):
    return {
        "C": np.full((lines, width), 1.25, np.float32),
        "D": np.full((lines, width), -3.0, np.float16),
        "E": np.full((lines, width), 7, np.uint32),
    }


def mixed_types(lines, width):
    # Given out of name order; the file sorts them: A (HALF), M (UINT), Z (FLOAT).
    y, x = grid(lines, width)
    return {
        "Z": (x * 0.5 - y * 0.25).astype(np.float32),
        "A": ((x + y) % 13).astype(np.float16),
        "M": (x * y).astype(np.uint32),
    }


def few_values(lines, width):
    # Few distinct values, so that even narrow images compress.
    y, x = grid(lines, width)
    channels = {k: ((x + 2 * y + i) % 7).astype(np.float16) for i, k in enumerate("RGBA")}
    channels["Z"] = ((x * 3 + y) % 11).astype(np.float32)
    return channels


# (name, builder, lines, width, kinds of chunk the image must contain)
CASES = [
    ("half-rgba-smooth", smooth_rgba, 37, 45, {"14"}),
    ("half-16-bit", exponential_half, 45, 613, {"16", "14"}),
    ("half-noisy", noisy_half, 70, 300, {"14"}),
    ("float-sine", sine_float, 45, 613, {"16"}),
    ("float-ramp", ramp_float, 70, 300, {"14"}),
    ("uint-ramp", ramp_uint, 45, 613, {"16", "14"}),
    ("uint-small", small_uint, 70, 300, {"14"}),
    ("float-mantissa-noise", float_mantissa_noise, 40, 1024, {"16"}),
    ("half-heavy-noise", heavy_noise_half, 70, 1024, {"14"}),
    ("constant", constant, 100, 131, {"14"}),
    ("mixed-types", mixed_types, 33, 77, {"14"}),
    # Narrow geometries: a single column or line, odd sizes, a last chunk of
    # fewer lines; small chunks the writer stores uncompressed.
    ("width-1", few_values, 70, 1, {"raw"}),
    ("height-1", few_values, 1, 200, {"14"}),
    ("height-2", few_values, 2, 1000, {"14"}),
    ("height-3", few_values, 3, 500, {"14"}),
    ("width-3", few_values, 37, 3, {"14", "raw"}),
    ("width-5", few_values, 64, 5, {"14"}),
    ("width-2", few_values, 33, 2, {"raw"}),
]


@pytest.mark.parametrize("builder, lines, width, kinds",
                         [pytest.param(*case[1:], id=case[0]) for case in CASES])
def test_chunks_decode_to_the_written_pixels(tmp_path, builder, lines, width, kinds):
    channels = builder(lines, width)
    path = tmp_path / "image.exr"
    write_piz_image(str(path), channels)

    file_width, file_channels, chunks = read_piz_image(str(path))
    assert file_width == width
    names = [name for name, _ in file_channels]
    assert names == sorted(channels)
    sizes = [size for _, size in file_channels]
    expected = pixel_words(channels, names)

    seen = set()
    covered = 0
    for first, n_lines, data in chunks:
        want = expected[first:first + n_lines].tobytes()
        seen.add(chunk_kind(data, n_lines * width * sum(sizes)))
        assert pixunpack.piz_decode(data, width, n_lines, sizes) == want, (first, n_lines)
        covered += n_lines
    assert covered == lines
    # The image exercises what its case is meant to.
    assert kinds <= seen, seen
