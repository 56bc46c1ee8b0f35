"""Each function against numpy on the same arrays, or against its defining formula."""

import math

import numpy as np
import pytest

import kivlib
from conftest import smooth_picture

RNG = np.random.default_rng(7)


# --- transforms --------------------------------------------------------------------------------

@pytest.mark.parametrize("shape, size", [((8, 16), None), ((5, 7), (8, 8)), ((32, 4), (64, 16)),
                                         ((1, 1), None), ((1, 3), (2, 4))])
def test_fft_is_numpys_transform_with_the_positive_exponent(shape, size):
    x = RNG.random(shape, dtype=np.float32)
    padded = np.zeros(size or shape, np.float64)
    padded[:shape[0], :shape[1]] = x
    got = kivlib.fft(x, size)
    assert got.dtype == np.complex64 and got.shape == padded.shape
    # sum f exp(+2 pi i ...) is numpy's inverse times the number of values.
    expected = np.fft.ifft2(padded) * padded.size
    np.testing.assert_allclose(got, expected, rtol=0, atol=1e-5 * padded.size)


def test_ifft_inverts_fft_for_real_and_complex_arrays():
    x = RNG.random((16, 32), dtype=np.float32)
    back = kivlib.ifft(kivlib.fft(x))
    np.testing.assert_allclose(back.real, x, atol=2e-6)
    np.testing.assert_allclose(back.imag, 0, atol=2e-6)
    c = (RNG.random((8, 4)) + 1j * RNG.random((8, 4))).astype(np.complex64)
    np.testing.assert_allclose(kivlib.ifft(c), np.fft.fft2(c) / c.size, atol=1e-6)
    np.testing.assert_allclose(kivlib.fft(kivlib.ifft(c)), c, atol=1e-5)


def test_magnitude_and_phase_against_numpy():
    c = (RNG.normal(size=(16, 16)) + 1j * RNG.normal(size=(16, 16))).astype(np.complex64)
    c[0, :4] = [-1, -1j, 0, 3 + 4j]
    np.testing.assert_array_equal(kivlib.magnitude(c),
                                  np.abs(c.astype(np.complex128)).astype(np.float32))
    np.testing.assert_allclose(kivlib.phase(c), np.angle(c), rtol=0, atol=5e-7)
    assert kivlib.phase(c)[0, 0] == np.float32(math.pi) and kivlib.magnitude(c)[0, 3] == 5


@pytest.mark.parametrize("n, size", [(1, 1), (2, 2), (3, 4), (5, 8), (1024, 1024), (1025, 2048),
                                     (0, 1), (-4, 1), (2**30, 2**30)])
def test_fft_size(n, size):
    assert kivlib.fft_size(n) == size


def test_zero_pad_puts_the_array_in_the_top_left_corner():
    x = RNG.random((3, 2), dtype=np.float32)
    p = kivlib.zero_pad(x, (4, 5), 2)
    assert p.shape == (4, 5, 2) and p.dtype == np.float32
    expected = np.zeros((4, 5, 2), np.float32)
    expected[:3, :2, 0] = x
    np.testing.assert_array_equal(p, expected)
    # A multi-channel array is read as one value per pixel, in storage order.
    rgb = RNG.random((2, 3, 3), dtype=np.float32)
    np.testing.assert_array_equal(kivlib.zero_pad(rgb, (2, 3))[:, :3], rgb.reshape(2, 9)[:, :3])


# --- kernels -----------------------------------------------------------------------------------

@pytest.mark.parametrize("even", [True, False])
@pytest.mark.parametrize("shape, frequency, angle, sigma", [
    ((5, 5), 1.0, 0.0, 2.0), ((9, 12), -0.6, 0.7, 3.0), ((4, 7), 0.3, 2.0, 1.5)])
def test_gabor_kernel_is_its_formula(shape, frequency, angle, sigma, even):
    h, w = shape
    j, i = np.mgrid[0:h, 0:w]
    i, j = i - w // 2, j - h // 2
    k = abs(frequency)
    a = k * k / (sigma * sigma)
    g = np.exp(-(i * i + j * j) * k * k / (2 * sigma * sigma))
    wave = k * math.cos(angle) * i + k * math.sin(angle) * j
    expected = a * g * (np.cos(wave) - math.exp(-sigma * sigma / 2) if even else np.sin(wave))
    got = kivlib.gabor_kernel(shape, frequency, angle, sigma, even)
    assert got.dtype == np.float32 and got.shape == shape
    np.testing.assert_allclose(got, expected, rtol=2e-6, atol=1e-7)


@pytest.mark.parametrize("text, dtype, values, anchor", [
    ("1 2 1; 2 4 2; 1 2 1", np.int32, [[1, 2, 1], [2, 4, 2], [1, 2, 1]], (1, 1)),
    ("0.5\t-1.7", np.int32, [[0, -1]], (1, 0)),
    ("0.5\t-1.7", np.float32, [[0.5, -1.7]], (1, 0)),
    ("1;\n", np.float32, [[1], [0]], (0, 1)),
    ("1 2 3 4; 5 6 7 8", np.float32, [[1, 2, 3, 4], [5, 6, 7, 8]], (2, 1)),
])
def test_conv_kernel_from_text(text, dtype, values, anchor):
    kernel, got_anchor = kivlib.conv_kernel_from_text(text, dtype)
    assert kernel.dtype == np.dtype(dtype) and got_anchor == anchor
    np.testing.assert_array_equal(kernel, np.array(values, dtype))
    assert type(kernel.base).__name__ == "PyCapsule"


# --- analysis ----------------------------------------------------------------------------------

def _reference_labels(mask, connectivity):
    """Flood fill from each unlabelled pixel in raster order."""
    h, w = mask.shape
    labels = np.zeros((h, w), np.int32)
    steps = [(-1, 0), (1, 0), (0, -1), (0, 1)]
    if connectivity == 8:
        steps += [(-1, -1), (-1, 1), (1, -1), (1, 1)]
    n = 0
    for y in range(h):
        for x in range(w):
            if mask[y, x] and not labels[y, x]:
                n += 1
                labels[y, x] = n
                stack = [(y, x)]
                while stack:
                    cy, cx = stack.pop()
                    for dy, dx in steps:
                        ny, nx = cy + dy, cx + dx
                        if 0 <= ny < h and 0 <= nx < w and mask[ny, nx] and not labels[ny, nx]:
                            labels[ny, nx] = n
                            stack.append((ny, nx))
    return labels, n


@pytest.mark.parametrize("connectivity", [4, 8])
@pytest.mark.parametrize("density", [0.3, 0.55, 0.8])
def test_label_against_a_flood_fill(connectivity, density):
    mask = (RNG.random((37, 41)) < density).astype(np.uint8) * RNG.integers(1, 255, (37, 41))
    mask = mask.astype(np.uint8)
    labels, count = kivlib.label(mask, connectivity)
    expected, n = _reference_labels(mask, connectivity)
    assert count == n and labels.dtype == np.int32
    np.testing.assert_array_equal(labels, expected)


def test_label_corner_touching_and_checkerboard():
    checker = (np.indices((6, 6)).sum(axis=0) % 2).astype(np.uint8)
    assert kivlib.label(checker, 4)[1] == 18
    assert kivlib.label(checker, 8)[1] == 1
    assert kivlib.label(np.zeros((5, 5), np.uint8))[1] == 0
    labels, n = kivlib.label(np.full((3, 4), 9, np.uint8))
    assert n == 1 and (labels == 1).all()


def test_colour_conversions():
    rgb = RNG.integers(0, 256, (7, 9, 3)).astype(np.uint8)
    rgb[0, :5] = [[10, 20, 31], [255, 255, 255], [255, 255, 254], [1, 1, 0], [0, 0, 2]]
    grey = kivlib.color_to_gray(rgb)
    np.testing.assert_array_equal(grey, rgb.astype(np.int32).sum(axis=2) // 3)
    np.testing.assert_array_equal(grey[0, :5], [20, 255, 254, 0, 0])
    colour = kivlib.gray_to_color(grey)
    assert colour.shape == (7, 9, 3)
    np.testing.assert_array_equal(colour, np.repeat(grey[:, :, None], 3, axis=2))
    np.testing.assert_array_equal(kivlib.color_to_gray(colour), grey)


# --- arithmetic --------------------------------------------------------------------------------

INTEGER_TYPES = [np.uint8, np.int8, np.uint16, np.int16, np.int32]


def _wrap(values, dtype):
    return np.asarray(values, np.int64).astype(dtype)  # keeps the low bits


def _truncated_quotient(a, b):
    a, b = np.asarray(a, np.int64), np.asarray(b, np.int64)
    safe = np.where(b == 0, 1, b)
    q = np.sign(a) * np.sign(safe) * (np.abs(a) // np.abs(safe))
    return np.where(b == 0, 0, q)


@pytest.mark.parametrize("dtype", INTEGER_TYPES)
def test_integer_division_truncates_and_wraps(dtype):
    info = np.iinfo(dtype)
    a = RNG.integers(info.min, info.max, (6, 10), endpoint=True).astype(dtype)
    b = RNG.integers(info.min, info.max, (6, 10), endpoint=True).astype(dtype)
    b[0, :3] = 0
    a[1, 0], b[1, 0] = info.min, -1 if info.min < 0 else 1
    np.testing.assert_array_equal(kivlib.divide(a, b), _wrap(_truncated_quotient(a, b), dtype))
    for value in (7, -3, 1000):
        np.testing.assert_array_equal(kivlib.divide(a, value),
                                      _wrap(_truncated_quotient(a, value), dtype))
        np.testing.assert_array_equal(kivlib.divide(value, a),
                                      _wrap(_truncated_quotient(value, a), dtype))


def test_float_division_follows_ieee():
    a = RNG.normal(size=(9, 13)).astype(np.float32)
    b = RNG.normal(size=(9, 13)).astype(np.float32)
    a[0, :3], b[0, :3] = [1, -1, 0], 0
    with np.errstate(all="ignore"):
        np.testing.assert_array_equal(kivlib.divide(a, b), a / b)
        np.testing.assert_array_equal(kivlib.divide(a, 0.5), a / np.float32(0.5))
        np.testing.assert_array_equal(kivlib.divide(3, b), np.float32(3) / b)


def _integer_power(base, exponent, dtype):
    with np.errstate(all="ignore"):
        r = np.power(np.asarray(base, np.float64), np.asarray(exponent, np.float64))
    ok = np.isfinite(r) & (np.abs(r) < 2.0**63)
    return _wrap(np.where(ok, np.trunc(np.where(ok, r, 0)), 0), dtype)


@pytest.mark.parametrize("dtype", INTEGER_TYPES)
def test_integer_power_truncates_and_keeps_the_low_bits(dtype):
    info = np.iinfo(dtype)
    a = RNG.integers(max(info.min, -40), min(info.max, 40), (5, 12), endpoint=True).astype(dtype)
    e = RNG.integers(max(info.min, -3), 9, (5, 12), endpoint=True).astype(dtype)
    np.testing.assert_array_equal(kivlib.power(a, e), _integer_power(a, e, dtype))
    np.testing.assert_array_equal(kivlib.power(a, 3), _integer_power(a, 3, dtype))
    np.testing.assert_array_equal(kivlib.power(2, e), _integer_power(2, e, dtype))
    # Squares are products, exact in 64 bits before they are narrowed.
    np.testing.assert_array_equal(kivlib.power(a, 2), _wrap(a.astype(np.int64) ** 2, dtype))


def test_uint8_power_examples():
    a = np.array([[2, 2, 0, 5, 15, 20, 16]], np.uint8)
    e = np.array([[7, 8, 0, 0, 2, 2, 2]], np.uint8)
    np.testing.assert_array_equal(kivlib.power(a, e), [[128, 0, 1, 1, 225, 144, 0]])


def test_float_power_is_double_pow_rounded_once():
    a = np.abs(RNG.normal(size=(8, 8))).astype(np.float32)
    a[0, :3] = [-3.0, 0.0, -0.5]
    with np.errstate(all="ignore"):
        np.testing.assert_array_equal(kivlib.power(a, 0.5),
                                      np.power(a.astype(np.float64), 0.5).astype(np.float32))
        np.testing.assert_array_equal(kivlib.power(a, 2.0), a * a)
        np.testing.assert_array_equal(kivlib.power(2.0, a),
                                      np.power(2.0, a.astype(np.float64)).astype(np.float32))
        np.testing.assert_array_equal(kivlib.power(a, a),
                                      np.power(a.astype(np.float64), a.astype(np.float64))
                                      .astype(np.float32))


def test_arithmetic_keeps_the_shape_of_multichannel_arrays():
    a = RNG.integers(1, 200, (4, 5, 3)).astype(np.uint8)
    q = kivlib.divide(a, 3)
    assert q.shape == (4, 5, 3)
    np.testing.assert_array_equal(q, a // 3)


# --- geometry ----------------------------------------------------------------------------------

MATRICES = [
    np.eye(3),
    [[1, 0, 5], [0, 1, -3], [0, 0, 1]],
    [[0.85, 0.35, 0], [-0.3, 0.9, 0], [0.0012, 0.0004, 1]],
    [[1.2, 0.1, 2.5], [-0.05, 0.95, 1.0], [0, 0, 1]],
]


@pytest.mark.parametrize("matrix", MATRICES)
@pytest.mark.parametrize("interpolation", ["nearest", "linear", "cubic"])
def test_warp_inverse_is_remap_of_its_transfer_table(matrix, interpolation):
    source = smooth_picture(61, 83, seed=4)
    size = (50, 70)
    table = kivlib.transfer_table(matrix, size, src_origin=(41, 30), dst_origin=(35, 25))
    warped = kivlib.warp(source, matrix, interpolation, inverse=True, size=size,
                         src_origin=(41, 30), dst_origin=(35, 25))
    np.testing.assert_array_equal(warped, kivlib.remap(source, table, interpolation))


def test_transfer_table_is_its_formula():
    m = np.array(MATRICES[2], np.float32)
    x, y = kivlib.transfer_table(m, (6, 9), src_origin=(1.5, 2.0), dst_origin=(4, 3))
    i, j = np.mgrid[0:6, 0:9].astype(np.float32)
    dx, dy = j - np.float32(4), i - np.float32(3)
    w = m[2, 0] * dx + m[2, 1] * dy + m[2, 2]
    np.testing.assert_allclose(x, (m[0, 0] * dx + m[0, 1] * dy + m[0, 2]) / w + 1.5, rtol=1e-6)
    np.testing.assert_allclose(y, (m[1, 0] * dx + m[1, 1] * dy + m[1, 2]) / w + 2.0, rtol=1e-6)


def test_warp_moves_content_forward_and_inverse_back():
    source = smooth_picture(40, 50, seed=5)
    shift = [[1, 0, 5], [0, 1, 3], [0, 0, 1]]
    moved = kivlib.warp(source, shift, "nearest")
    np.testing.assert_array_equal(moved[3:, 5:], source[:-3, :-5])
    assert (moved[:3] == 0).all() and (moved[:, :5] == 0).all()
    back = kivlib.warp(source, shift, "nearest", inverse=True)
    np.testing.assert_array_equal(back[:-3, :-5], source[3:, 5:])
    np.testing.assert_array_equal(kivlib.warp(source, np.eye(3)), source)


def test_polar_tables_are_their_formulas():
    x, y = kivlib.polar_table(10, 20, 0, 8, 4, 4)
    assert x.shape == (4, 4) and x.dtype == np.float32
    theta = np.arange(4) * (6.283185308 / 4)
    r = np.arange(4)[:, None] * 2.0
    np.testing.assert_allclose(x, 10 + np.cos(theta) * r, atol=2e-6)
    np.testing.assert_allclose(y, 20 + np.sin(theta) * r, atol=2e-6)
    lx, ly = kivlib.log_polar_table(0, 0, 0, 16, 4, 1)
    np.testing.assert_allclose(lx[:, 0], [1, 2, 4, 8], rtol=1e-6)
    np.testing.assert_allclose(ly, 0, atol=1e-6)


def test_remap_samples_where_the_table_points():
    source = smooth_picture(20, 30, seed=6)
    ys, xs = np.mgrid[0:15, 0:25].astype(np.float32)
    out = kivlib.remap(source, (xs + 2, ys + 1), "nearest")
    np.testing.assert_array_equal(out, source[1:16, 2:27])
    outside = kivlib.remap(source, (xs - 100, ys), "linear")
    assert (outside == 0).all()


# --- pictures ----------------------------------------------------------------------------------

@pytest.mark.parametrize("extension", ["bmp", "pgm", "tif", "ras"])
@pytest.mark.parametrize("channels", [1, 3])
def test_lossless_pictures_round_trip(tmp_path, extension, channels):
    if extension == "pgm" and channels == 3:
        extension = "ppm"
    picture = smooth_picture(17, 23, channels, seed=channels)
    path = tmp_path / f"p.{extension}"
    kivlib.save(path, picture)
    np.testing.assert_array_equal(kivlib.load(path), picture)
    np.testing.assert_array_equal(kivlib.load(str(path), np.float32), picture.astype(np.float32))
    np.testing.assert_array_equal(kivlib.load(bytes(path), np.int16), picture.astype(np.int16))


def test_load_color_argument(tmp_path):
    rgb = smooth_picture(9, 11, 3, seed=8)
    kivlib.save(tmp_path / "c.bmp", rgb)
    grey = kivlib.load(tmp_path / "c.bmp", color=False)
    np.testing.assert_array_equal(grey, kivlib.color_to_gray(rgb))
    np.testing.assert_array_equal(kivlib.load(tmp_path / "c.bmp", np.float32, False),
                                  grey.astype(np.float32))
    kivlib.save(tmp_path / "g.pgm", grey)
    np.testing.assert_array_equal(kivlib.load(tmp_path / "g.pgm", color=True),
                                  kivlib.gray_to_color(grey))
    assert kivlib.load(tmp_path / "g.pgm", color=False).shape == (9, 11)


def test_save_converts_to_bytes_by_the_rounding_rule(tmp_path):
    kivlib.save(tmp_path / "f.pgm", np.array([[-3.2, 0.5, 300.0, 127.49]], np.float32))
    np.testing.assert_array_equal(kivlib.load(tmp_path / "f.pgm"), [[0, 1, 255, 127]])


# --- spectrum views and threads ----------------------------------------------------------------

@pytest.mark.parametrize("shape", [(8, 16), (7, 5), (1, 4), (6, 6, 3)])
def test_centre_spectrum_is_fftshift_and_undo_its_inverse(shape):
    x = RNG.random(shape, dtype=np.float32)
    axes = (0, 1)
    centred = kivlib.centre_spectrum(x)
    assert centred.shape == x.shape
    np.testing.assert_array_equal(centred, np.fft.fftshift(x, axes=axes))
    np.testing.assert_array_equal(kivlib.centre_spectrum(x, True), np.fft.ifftshift(x, axes=axes))
    np.testing.assert_array_equal(kivlib.centre_spectrum(centred, undo=True), x)
    c = kivlib.fft(RNG.random((4, 8), dtype=np.float32))
    shifted = kivlib.centre_spectrum(c)
    assert shifted.dtype == np.complex64
    np.testing.assert_array_equal(shifted, np.fft.fftshift(c))


def test_log_plus_one_is_log1p():
    x = np.concatenate([RNG.random(500) * 10.0**RNG.integers(-30, 30, 500), [0, 1e-40, 3e38, 0.5]])
    x = x.astype(np.float32).reshape(2, -1)
    got = kivlib.log_plus_one(x)
    expected = np.log1p(x.astype(np.float64)).astype(np.float32)
    assert np.max(np.abs(got.view(np.int32) - expected.view(np.int32))) <= 1  # within one ulp


def _scaled(x, lo, hi):
    finite = x[np.isfinite(x)]
    lo = finite.min() if lo is None else lo
    hi = finite.max() if hi is None else hi
    with np.errstate(all="ignore"):
        v = ((x.astype(np.float64) - lo) * 255 / (hi - lo) if hi != lo
             else np.zeros(x.shape)).astype(np.float32).astype(np.float64)
    v = np.nan_to_num(v + 0.5, nan=0, posinf=255, neginf=0)
    return np.trunc(np.clip(v, 0, 255)).astype(np.uint8)


@pytest.mark.parametrize("lo, hi", [(None, None), (0.0, None), (-3.0, 7.5), (2.0, 2.0),
                                    (10.0, -10.0)])
def test_scale_to_8u_maps_lo_and_hi_onto_0_and_255(lo, hi):
    x = (RNG.normal(size=(9, 14)) * 6).astype(np.float32)
    x[0, :3] = [np.nan, np.inf, -np.inf]
    got = kivlib.scale_to_8u(x, lo, hi)
    assert got.dtype == np.uint8 and got.shape == x.shape
    np.testing.assert_array_equal(got, _scaled(x, lo, hi))


def test_library_threads_are_set_process_wide_and_change_no_result():
    import os

    x = RNG.random((256, 512), dtype=np.float32)
    mask = (RNG.random((300, 200)) < 0.4).astype(np.uint8)
    picture = smooth_picture(300, 200, seed=3)
    m = [[0.9, 0.2, 3], [-0.1, 1.1, -2], [1e-4, 2e-4, 1]]
    try:
        kivlib.set_num_threads(1)
        assert kivlib.get_num_threads() == 1
        one = (kivlib.fft(x), kivlib.label(mask)[0], kivlib.warp(picture, m, "cubic"))
        kivlib.set_num_threads(4)
        assert kivlib.get_num_threads() == 4
        four = (kivlib.fft(x), kivlib.label(mask)[0], kivlib.warp(picture, m, "cubic"))
        for a, b in zip(one, four):
            np.testing.assert_array_equal(a, b)
        kivlib.set_num_threads(0)
        assert kivlib.get_num_threads() == len(os.sched_getaffinity(0))
    finally:
        kivlib.set_num_threads(1)
