"""Odd arrays and values never crash the interpreter: every call returns or raises TypeError or
ValueError."""

import numpy as np
import pytest

import kivlib

FLOAT_MAPS = (np.zeros((3, 3), np.float32), np.zeros((3, 3), np.float32))


def _odd_arrays():
    rng = np.random.default_rng(5)
    base = rng.random((9, 13, 4)).astype(np.float32) * 300 - 20
    arrays = {
        "1 x 1": np.ones((1, 1), np.float32),
        "one row": base[0, :, 0].copy()[None, :],
        "one column": base[:, 0, 0].copy()[:, None],
        "(H, W, 1)": base[:, :, :1].copy(),
        "seven channels": rng.random((4, 5, 7)).astype(np.float32),
        "NaN and infinities": np.array([[np.nan, np.inf], [-np.inf, -0.0]], np.float32),
        "huge values": np.full((4, 4), 3e38, np.float32),
        "strided view": base[::2, ::3, 1],
        "zero strides": np.broadcast_to(np.float32(3), (5, 6)),
        "complex": (base[:, :, 0] + 1j * base[:, :, 1]).astype(np.complex64),
        "complex NaN": np.full((2, 2), np.nan + 1j * np.inf, np.complex64),
    }
    for name, a in list(arrays.items()):
        if a.dtype == np.float32:
            for dtype in (np.uint8, np.int8, np.uint16, np.int16, np.int32):
                with np.errstate(all="ignore"):
                    arrays[f"{name} as {np.dtype(dtype).name}"] = np.nan_to_num(a).astype(dtype)
    return arrays


ARRAYS = _odd_arrays()

CALLS = {
    "convert": lambda a: kivlib.convert(a, np.uint8),
    "save": None,
    "divide": lambda a: kivlib.divide(a, a),
    "divide by 0": lambda a: kivlib.divide(a, 0),
    "power": lambda a: kivlib.power(a, a),
    "power -1": lambda a: kivlib.power(a, -1),
    "fft": lambda a: kivlib.fft(a),
    "fft padded": lambda a: kivlib.fft(a, (16, 16)),
    "ifft": lambda a: kivlib.ifft(a),
    "magnitude": kivlib.magnitude,
    "phase": kivlib.phase,
    "zero_pad": lambda a: kivlib.zero_pad(a, (16, 16), 3),
    "centre_spectrum": kivlib.centre_spectrum,
    "log_plus_one": kivlib.log_plus_one,
    "scale_to_8u": kivlib.scale_to_8u,
    "label": kivlib.label,
    "label 4": lambda a: kivlib.label(a, 4),
    "color_to_gray": kivlib.color_to_gray,
    "gray_to_color": kivlib.gray_to_color,
    "warp": lambda a: kivlib.warp(a, [[np.nan, 0, 0], [0, 1, 0], [0, 0, 0]], "cubic"),
    "warp singular": lambda a: kivlib.warp(a, np.zeros((3, 3)), inverse=False, size=(3, 40)),
    "remap": lambda a: kivlib.remap(a, FLOAT_MAPS),
    "remap as a table": lambda a: kivlib.remap(FLOAT_MAPS[0].astype(np.uint8), (a, a)),
}


@pytest.mark.parametrize("call", [c for c in CALLS if CALLS[c]])
def test_every_function_over_odd_arrays(call):
    for name, a in ARRAYS.items():
        try:
            result = CALLS[call](a)
        except (TypeError, ValueError):
            continue
        for r in result if isinstance(result, tuple) else (result,):
            if isinstance(r, np.ndarray):
                with np.errstate(all="ignore"):
                    r.sum()  # every element readable


def test_save_and_load_over_odd_arrays(tmp_path):
    for i, (name, a) in enumerate(ARRAYS.items()):
        for extension in ("bmp", "pgm", "jpg", "tif"):
            path = tmp_path / f"{i}.{extension}"
            try:
                kivlib.save(path, a)
            except (TypeError, ValueError, OSError):
                continue
            back = kivlib.load(path, np.float32)
            assert back.shape[:2] == a.shape[:2], name


@pytest.mark.parametrize("value", [np.nan, np.inf, -np.inf, 1e300, -0.0, 2**31 - 1, -2**31])
def test_odd_numbers(value):
    for call in (lambda: kivlib.gabor_kernel((5, 6), value, value, value),
                 lambda: kivlib.polar_table(value, value, value, value, 3, 4),
                 lambda: kivlib.log_polar_table(value, value, value, value, 3, 4),
                 lambda: kivlib.transfer_table([[value] * 3] * 3, (4, 5), (value, value)),
                 lambda: kivlib.divide(np.ones((2, 2), np.float32), value),
                 lambda: kivlib.power(value, np.ones((2, 2), np.float32)),
                 lambda: kivlib.divide(np.ones((2, 2), np.int32), value),
                 lambda: kivlib.scale_to_8u(np.ones((2, 2), np.float32), value, 1.0),
                 lambda: kivlib.fft_size(value)):
        try:
            with np.errstate(all="ignore"):
                call()
        except (TypeError, ValueError):
            pass
