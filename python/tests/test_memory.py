"""References and memory: nothing is kept, nothing grows."""

import gc
import sys
import weakref

import numpy as np
import pytest

import kivlib
from conftest import smooth_picture

G = smooth_picture(32, 40, seed=1)
F = G.astype(np.float32)
TABLE = kivlib.polar_table(20, 16, 0, 15, 16, 32)

CALLS = [
    ("convert", lambda a: kivlib.convert(a, np.float32), G),
    ("fft", lambda a: kivlib.fft(a, (32, 64)), F),
    ("magnitude", lambda a: kivlib.magnitude(a), kivlib.fft(F, (32, 64))),
    ("divide", lambda a: kivlib.divide(a, a), F),
    ("power", lambda a: kivlib.power(2, a), G),
    ("label", lambda a: kivlib.label(a), G),
    ("color_to_gray", lambda a: kivlib.color_to_gray(a), np.dstack([G, G, G])),
    ("warp", lambda a: kivlib.warp(a, np.eye(3)), G),
    ("remap", lambda a: kivlib.remap(a, TABLE), G),
    ("zero_pad", lambda a: kivlib.zero_pad(a, (40, 40), 2), F),
    ("copied argument", lambda a: kivlib.convert(a, np.int16), np.asfortranarray(G)),
]


@pytest.mark.parametrize("name, call, argument", CALLS, ids=[c[0] for c in CALLS])
def test_calls_keep_no_reference(name, call, argument):
    # (Counts are read outside the asserts, whose rewriting holds references of its own.)
    argument = argument.copy(order="K")
    before = sys.getrefcount(argument)
    result = call(argument)
    after = sys.getrefcount(argument)
    assert after == before
    arrays = [a for a in (result if isinstance(result, tuple) else (result,))
              if isinstance(a, np.ndarray)]
    capsules = [sys.getrefcount(a.base) for a in arrays]
    assert arrays and capsules == [2] * len(arrays)  # each capsule: its array and the call
    # The argument and the results are freed as soon as the caller drops them.
    refs = [weakref.ref(argument)] + [weakref.ref(a) for a in arrays]
    del argument, result, arrays
    assert all(r() is None for r in refs)


def test_failed_calls_keep_no_reference():
    argument = G.copy()
    before = sys.getrefcount(argument)
    for call in (lambda: kivlib.fft(argument), lambda: kivlib.warp(argument, np.eye(2)),
                 lambda: kivlib.remap(argument, (F, F[:2])), lambda: kivlib.divide(argument, F)):
        with pytest.raises((TypeError, ValueError)):
            call()
    assert sys.getrefcount(argument) == before


def test_repeated_calls_leave_no_python_objects():
    def round_of_calls():
        for _, call, argument in CALLS:
            call(argument)

    round_of_calls()
    gc.collect()
    before = len(gc.get_objects())
    for _ in range(200):
        round_of_calls()
    gc.collect()
    assert len(gc.get_objects()) - before < 50


def _resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


def test_ten_thousand_loads_and_ffts_keep_the_resident_size_flat(tmp_path):
    path = tmp_path / "p.jpg"
    kivlib.save(path, smooth_picture(96, 128, 3, seed=2))
    for i in range(10000):
        spectrum = kivlib.fft(kivlib.load(path, np.float32, False), (128, 128))
        if i == 99:
            after_warm_up = _resident_bytes()
    del spectrum
    growth = _resident_bytes() - after_warm_up
    assert growth < 5 * 1024 * 1024, f"resident size grew by {growth / 1e6:.1f} MB"
