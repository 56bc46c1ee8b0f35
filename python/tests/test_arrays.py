"""Arrays and library images: dtypes, sharing, copies, complex64."""

import numpy as np
import pytest

import kivlib
from kivlib._kivlib import _layout

DTYPES = [np.uint8, np.int8, np.uint16, np.int16, np.int32, np.float32]


def _rule(values, dtype):
    """The library's conversion of float64 values to dtype: add 0.5, saturate, truncate."""
    info = np.iinfo(dtype) if np.issubdtype(dtype, np.integer) else None
    if info is None:
        return values.astype(np.float32)
    v = np.nan_to_num(values + 0.5, nan=info.min, posinf=info.max, neginf=info.min)
    return np.trunc(np.clip(v, info.min, info.max)).astype(dtype)


def _as(values, dtype):
    """Exact values of a table as dtype (they all fit)."""
    info = np.iinfo(dtype) if np.issubdtype(dtype, np.integer) else None
    if info is not None:
        values = np.clip(values, info.min, info.max)
    return values.astype(dtype)


TABLE = np.array([[-40000, -129, -128, -1, 0, 1, 7, 127],
                  [128, 200, 255, 256, 32767, 40000, 65535, 70000]], dtype=np.float64)


@pytest.mark.parametrize("source", DTYPES)
@pytest.mark.parametrize("target", DTYPES)
def test_convert_follows_the_rules_for_every_pair(source, target):
    a = _as(TABLE, source)
    expected = _rule(a.astype(np.float64), target)
    if np.issubdtype(source, np.integer) and np.issubdtype(target, np.integer):
        expected = _as(a.astype(np.float64), target)  # integers saturate
    got = kivlib.convert(a, target)
    assert got.dtype == np.dtype(target) and got.shape == a.shape
    np.testing.assert_array_equal(got, expected)


def test_float_to_integer_rounding_edges():
    a = np.array([[-0.7, 0.4, 0.5, 254.4, 254.5, 1000.0, np.nan, 2.5, -2.5]], np.float32)
    np.testing.assert_array_equal(kivlib.convert(a, np.uint8),
                                  [[0, 0, 1, 254, 255, 255, 0, 3, 0]])
    np.testing.assert_array_equal(kivlib.convert(a, np.int16),
                                  [[0, 0, 1, 254, 255, 1000, -32768, 3, -2]])


def test_results_own_the_library_memory_with_the_row_step_as_stride():
    a = np.arange(3 * 5, dtype=np.float32).reshape(3, 5)
    b = kivlib.convert(a, np.uint8)
    assert type(b.base).__name__ == "PyCapsule" and not b.flags.owndata
    assert b.flags.writeable and b.flags.aligned
    in_place, step = _layout(b)
    assert in_place and b.strides == (step, 1) and step >= 5
    b[1, 2] = 99  # the array's memory is its own: writing changes nothing else
    assert kivlib.convert(a, np.uint8)[1, 2] == 7
    c = kivlib.convert(np.zeros((4, 6, 3), np.uint8), np.int16)
    assert c.shape == (4, 6, 3) and c.strides[1:] == (6, 2) and c.strides[0] >= 36


def _wide(shape, dtype):
    return np.zeros((shape[0], shape[1] + 7) + shape[2:], dtype)[:, 3:3 + shape[1]]


# (description, array maker, read in place)
LAYOUTS = [
    ("contiguous", lambda s, d: np.zeros(s, d), True),
    ("rows of a wider array", _wide, True),
    ("one row, any row stride", lambda s, d: np.zeros((5,) + s[1:], d)[::-3][:1], True),
    ("read-only", lambda s, d: np.zeros(s, d).copy().view(), True),
    ("Fortran order", lambda s, d: np.asfortranarray(np.zeros(s, d)), False),
    ("rows reversed", lambda s, d: np.zeros(s, d)[::-1], False),
    ("every second column", lambda s, d: np.zeros((s[0], 2 * s[1]) + s[2:], d)[:, ::2], False),
    ("broadcast", lambda s, d: np.broadcast_to(np.zeros(s[1:], d), s), False),
    ("other byte order", lambda s, d: np.zeros(s, ">i2"), False),
    ("channels apart", lambda s, d: np.zeros(s[:-1] + (2 * s[-1],), d)[..., ::2], False),
]


@pytest.mark.parametrize("name, make, in_place", LAYOUTS, ids=[c[0] for c in LAYOUTS])
@pytest.mark.parametrize("shape", [(6, 9), (6, 9, 3)], ids=["grey", "colour"])
def test_arguments_are_read_in_place_where_their_layout_allows(name, make, in_place, shape):
    a = make(shape, np.uint8)
    values = np.random.default_rng(1).integers(0, 255, a.shape).astype(np.uint8)
    if a.flags.writeable and name != "broadcast":
        a[...] = values
    else:
        values = np.array(a)
    assert _layout(a)[0] == in_place
    # Whatever the layout, the library sees the same pixels.
    np.testing.assert_array_equal(kivlib.convert(a, np.int16), values.astype(np.int16))


def test_a_row_padded_argument_keeps_its_stride():
    base = np.zeros((10, 40), np.float32)
    view = base[2:8, 5:25]
    assert np.shares_memory(view, base)
    assert _layout(view) == (True, 160)


def test_unaligned_arrays_are_copied():
    raw = np.zeros(4 * 30 + 1, np.uint8)[1:]
    a = raw.view(np.float32).reshape(5, 6)
    assert not a.flags.aligned
    assert _layout(a)[0] is False
    a[...] = np.arange(30).reshape(5, 6)
    np.testing.assert_array_equal(kivlib.convert(a, np.int32), np.arange(30).reshape(5, 6))


def test_complex64_is_the_two_channel_float_layout():
    rng = np.random.default_rng(2)
    x = rng.random((8, 16), dtype=np.float32)
    f = kivlib.fft(x)
    assert f.dtype == np.complex64 and f.shape == (8, 16)
    assert type(f.base).__name__ == "PyCapsule" and f.strides[1] == 8
    assert _layout(f) == (True, f.strides[0])
    # The same memory as (H, W, 2) floats: no copy either way, the same results.
    pairs = f.view(np.float32).reshape(8, 16, 2)
    assert np.shares_memory(pairs, f) and _layout(pairs)[0]
    np.testing.assert_array_equal(kivlib.magnitude(pairs), kivlib.magnitude(f))
    np.testing.assert_array_equal(kivlib.phase(pairs), kivlib.phase(f))
    # Real and imaginary parts where the library puts them.
    np.testing.assert_allclose(f, np.conj(np.fft.fft2(x)), rtol=0, atol=2e-5 * 128)


def test_arguments_are_never_written():
    rng = np.random.default_rng(3)
    c = (rng.random((8, 8)) + 1j * rng.random((8, 8))).astype(np.complex64)
    grey = rng.integers(0, 255, (8, 8)).astype(np.uint8)
    floats = rng.random((8, 8), dtype=np.float32)
    before = [c.copy(), grey.copy(), floats.copy()]
    for a in (c, grey, floats):
        a.flags.writeable = False
    kivlib.fft(c), kivlib.ifft(c), kivlib.magnitude(c), kivlib.fft(floats, (16, 16))
    kivlib.label(grey), kivlib.warp(grey, np.eye(3)), kivlib.gray_to_color(grey)
    kivlib.divide(floats, floats), kivlib.power(floats, 2.0)
    padded = kivlib.zero_pad(floats, (8, 8), 1)  # the library's own size: a copy all the same
    assert not np.shares_memory(padded, floats)
    np.testing.assert_array_equal(padded, floats)
    for a, b in zip((c, grey, floats), before):
        np.testing.assert_array_equal(a, b)


def test_results_outlive_every_other_reference():
    f = kivlib.fft(np.ones((4, 4), np.float32))
    m = kivlib.magnitude(f)
    del f
    import gc

    gc.collect()
    assert m[0, 0] == 16 and m.sum() == 16
