"""Free-running Python threads over the module: every call releases the GIL and shares nothing."""

import threading

import numpy as np
import pytest

import kivlib
from conftest import smooth_picture

THREADS = 8
ROUNDS = 25
ROTATE = [[0.9, 0.3, 2], [-0.3, 0.9, -1], [0.0004, 0.0002, 1]]


def _work(path):
    grey = kivlib.load(path, color=False)
    spectrum = kivlib.fft(kivlib.convert(grey, np.float32), (64, 64))
    labels, count = kivlib.label((grey > 128).astype(np.uint8), 4)
    warped = kivlib.warp(grey, ROTATE, "cubic")
    return grey, spectrum, labels, count, warped


@pytest.mark.parametrize("library_threads", [1, 4])
def test_eight_threads_over_load_fft_label_and_warp(tmp_path, library_threads):
    paths = []
    for i in range(4):
        paths.append(tmp_path / f"p{i}.{('jpg', 'bmp', 'pgm', 'ppm')[i]}")
        kivlib.save(paths[-1], smooth_picture(48, 60, 3 if i % 2 else 1, seed=i))
    kivlib.set_num_threads(1)
    expected = [_work(p) for p in paths]
    kivlib.set_num_threads(library_threads)  # one pool of the library's, for every caller
    barrier = threading.Barrier(THREADS)
    failures = []
    shared = kivlib.convert(smooth_picture(48, 60, seed=9), np.float32)  # read by every thread
    shared_fft = kivlib.fft(shared, (64, 64))

    def run(t):
        try:
            barrier.wait()
            for r in range(ROUNDS):
                k = (t + r) % len(paths)
                got = _work(paths[k])
                for a, b in zip(got, expected[k]):
                    np.testing.assert_array_equal(a, b)
                np.testing.assert_array_equal(kivlib.fft(shared, (64, 64)), shared_fft)
        except Exception as error:  # reported by the main thread
            failures.append((t, error))

    threads = [threading.Thread(target=run, args=(t,)) for t in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=120)
    kivlib.set_num_threads(1)
    assert not any(t.is_alive() for t in threads)
    assert failures == []
