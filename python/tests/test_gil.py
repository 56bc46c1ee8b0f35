"""Every call into the library releases the GIL.

With a switch interval longer than any call, a thread holding the GIL keeps it until it blocks
or lets go. The main thread waits for a worker to start calling the library, over and over
until the main thread has run; it can run while the worker is still calling only if the calls
let go of the GIL (one of them, at least, while the main thread is ready to take it)."""

import sys
import threading

import numpy as np
import pytest

import kivlib
from conftest import smooth_picture

PICTURE = smooth_picture(1024, 1024, seed=4)
FLOATS = PICTURE.astype(np.float32)
SPECTRUM = kivlib.fft(FLOATS)
TABLE = kivlib.polar_table(512, 512, 0, 500, 1024, 1024)

CALLS = {
    "load": lambda path: kivlib.load(path, np.float32),
    "save": lambda path: kivlib.save(path.with_suffix(".tif"), PICTURE),
    "convert": lambda _: kivlib.convert(FLOATS, np.int16),
    "divide": lambda _: kivlib.divide(FLOATS, FLOATS),
    "power": lambda _: kivlib.power(FLOATS, 0.5),
    "fft": lambda _: kivlib.fft(FLOATS),
    "ifft": lambda _: kivlib.ifft(SPECTRUM),
    "magnitude": lambda _: kivlib.magnitude(SPECTRUM),
    "zero_pad": lambda _: kivlib.zero_pad(FLOATS, (2048, 2048), 2),
    "centre_spectrum": lambda _: kivlib.centre_spectrum(FLOATS),
    "log_plus_one": lambda _: kivlib.log_plus_one(FLOATS),
    "scale_to_8u": lambda _: kivlib.scale_to_8u(FLOATS),
    "label": lambda _: kivlib.label(PICTURE),
    "gray_to_color": lambda _: kivlib.gray_to_color(PICTURE),
    "warp": lambda _: kivlib.warp(PICTURE, [[0.9, 0.2, 0], [-0.2, 0.9, 0], [0, 0, 1]], "cubic"),
    "remap": lambda _: kivlib.remap(PICTURE, TABLE, "cubic"),
    "polar_table": lambda _: kivlib.polar_table(0, 0, 0, 100, 2048, 2048),
    "gabor_kernel": lambda _: kivlib.gabor_kernel(1024, 0.5, 0.3, 3.0),
}


@pytest.fixture(scope="module")
def picture_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("gil") / "picture.bmp"
    kivlib.save(path, PICTURE)
    return path


@pytest.mark.parametrize("name", list(CALLS))
def test_calls_let_other_threads_run(name, picture_file):
    state = {"inside": False, "seen": None, "stop": False}
    entered = threading.Event()

    def worker():
        state["inside"] = True
        entered.set()
        for _ in range(200):
            if state["stop"]:
                break
            CALLS[name](picture_file)
        state["inside"] = False

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        thread = threading.Thread(target=worker)
        thread.start()
        entered.wait()
        state["seen"] = state["inside"]  # True only while the worker is still calling
        state["stop"] = True
        thread.join()
    finally:
        sys.setswitchinterval(interval)
    assert state["seen"] is True
