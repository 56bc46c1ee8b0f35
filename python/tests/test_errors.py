"""Bad arguments raise before the library is called; failed files raise with their reason."""

import errno
import subprocess
import sys

import numpy as np
import pytest

import kivlib

G = np.zeros((8, 8), np.uint8)
F = np.zeros((8, 8), np.float32)
C = np.zeros((8, 8), np.complex64)
RGB = np.zeros((8, 8, 3), np.uint8)

# (description, call, exception, words of the message)
BAD_ARGUMENTS = [
    ("not an array", lambda: kivlib.fft([[1.0, 2.0]]), TypeError, "numpy array"),
    ("float64 image", lambda: kivlib.convert(np.zeros((2, 2)), np.uint8), TypeError, "float64"),
    ("int64 image", lambda: kivlib.label(np.zeros((2, 2), np.int64)), TypeError, "int64"),
    ("fft of bytes", lambda: kivlib.fft(G), TypeError, "float32 or complex64"),
    ("label of floats", lambda: kivlib.label(F), TypeError, "uint8"),
    ("warp of floats", lambda: kivlib.warp(F, np.eye(3)), TypeError, "uint8"),
    ("convert to float64", lambda: kivlib.convert(G, np.float64), TypeError, "float64"),
    ("convert to a non-dtype", lambda: kivlib.convert(G, "pixels"), TypeError, "dtype"),
    ("load as complex", lambda: kivlib.load("x.bmp", np.complex64), TypeError, "complex64"),
    ("save complex", lambda: kivlib.save("x.bmp", C), TypeError, "complex64"),
    ("1-D array", lambda: kivlib.convert(np.zeros(4, np.uint8), np.int16), ValueError, "shape"),
    ("4-D array", lambda: kivlib.convert(np.zeros((1, 2, 3, 4), np.uint8), np.int16),
     ValueError, "shape"),
    ("3-D complex", lambda: kivlib.magnitude(np.zeros((2, 2, 1), np.complex64)), ValueError,
     "shape"),
    ("empty array", lambda: kivlib.convert(np.zeros((0, 4), np.uint8), np.int16), ValueError,
     "empty"),
    ("grey to grey", lambda: kivlib.color_to_gray(G), ValueError, "3 channels"),
    ("colour to colour", lambda: kivlib.gray_to_color(RGB), ValueError, "1 channel"),
    ("label of colour", lambda: kivlib.label(RGB), ValueError, "1 channel"),
    ("warp of colour", lambda: kivlib.warp(RGB, np.eye(3)), ValueError, "1 channel"),
    ("magnitude of one channel", lambda: kivlib.magnitude(F), ValueError, "2 channels"),
    ("save two channels", lambda: kivlib.save("x.bmp", np.zeros((2, 2, 2), np.uint8)),
     ValueError, "channel"),
    ("fft not a power of two", lambda: kivlib.fft(np.zeros((6, 8), np.float32)), ValueError,
     "powers of two"),
    ("fft size not a power of two", lambda: kivlib.fft(F, (8, 12)), ValueError, "powers of two"),
    ("fft size below the array", lambda: kivlib.fft(F, (4, 8)), ValueError, "smaller"),
    ("fft of complex at another size", lambda: kivlib.fft(C, (16, 16)), ValueError, "own size"),
    ("fft of three channels", lambda: kivlib.fft(np.zeros((8, 8, 3), np.float32)), ValueError,
     "1 channel"),
    ("fft size past int", lambda: kivlib.fft(F, (2**16, 2**16)), ValueError, "too large"),
    ("zero_pad past int", lambda: kivlib.zero_pad(F, (100000, 100000)), ValueError, "too large"),
    ("zero_pad below the array", lambda: kivlib.zero_pad(F, (4, 4)), ValueError, "smaller"),
    ("zero_pad no channels", lambda: kivlib.zero_pad(F, (8, 8), 0), ValueError, "channels"),
    ("fft_size past 2**30", lambda: kivlib.fft_size(2**30 + 1), ValueError, "2**30"),
    ("fft_size past int", lambda: kivlib.fft_size(2**40), ValueError, "32-bit"),
    ("fft_size of a float", lambda: kivlib.fft_size(3.0), TypeError, "int"),
    ("gabor of no size", lambda: kivlib.gabor_kernel((0, 5), 1, 0, 2), ValueError, "1 x 1"),
    ("gabor past int", lambda: kivlib.gabor_kernel(10**6, 1, 0, 2), ValueError, "too large"),
    ("ragged kernel text", lambda: kivlib.conv_kernel_from_text("1 2; 3"), ValueError, "rows"),
    ("kernel of uint8", lambda: kivlib.conv_kernel_from_text("1", np.uint8), TypeError, "int32"),
    ("connectivity 6", lambda: kivlib.label(G, 6), ValueError, "4 or 8"),
    ("matrix 2 x 3", lambda: kivlib.warp(G, np.eye(2, 3)), ValueError, "3 x 3"),
    ("matrix of words", lambda: kivlib.warp(G, "rotate"), TypeError, "3 x 3"),
    ("unknown interpolation", lambda: kivlib.warp(G, np.eye(3), "bogus"), ValueError, "nearest"),
    ("interpolation 3", lambda: kivlib.remap(G, (F, F), 3), ValueError, "nearest"),
    ("warp size past int", lambda: kivlib.warp(G, np.eye(3), size=(70000, 70000)), ValueError,
     "too large"),
    ("origin of one number", lambda: kivlib.warp(G, np.eye(3), src_origin=3), TypeError, "(x, y)"),
    ("table of one map", lambda: kivlib.remap(G, F), TypeError, "pair"),
    ("maps of two shapes", lambda: kivlib.remap(G, (F, np.zeros((8, 9), np.float32))),
     ValueError, "one shape"),
    ("maps of bytes", lambda: kivlib.remap(G, (G, G)), TypeError, "float32"),
    ("maps of three channels", lambda: kivlib.remap(G, (np.zeros((8, 8, 3), np.float32),) * 2),
     ValueError, "1 channel"),
    ("polar of no radii", lambda: kivlib.polar_table(0, 0, 0, 1, 0, 4), ValueError, "at least 1"),
    ("divide two numbers", lambda: kivlib.divide(4, 2), TypeError, "numpy array"),
    ("divide two dtypes", lambda: kivlib.divide(G, F), TypeError, "one dtype"),
    ("divide two shapes", lambda: kivlib.divide(F, np.zeros((8, 9), np.float32)), ValueError,
     "one shape"),
    ("divide bytes by a fraction", lambda: kivlib.divide(G, 2.5), TypeError, "int"),
    ("power past int", lambda: kivlib.power(G, 2**33), ValueError, "32-bit"),
    ("power of complex", lambda: kivlib.power(C, 2.0), TypeError, "dtype"),
    ("power by a string", lambda: kivlib.power(F, "2"), TypeError, "real"),
    ("path of NUL", lambda: kivlib.load("a\0b.bmp"), ValueError, "NUL"),
    ("path too long", lambda: kivlib.load("x" * 260), ValueError, "259"),
    ("path not a path", lambda: kivlib.load(3), TypeError, "path"),
    ("color not a bool", lambda: kivlib.load("x.bmp", color=1), TypeError, "color"),
]


@pytest.mark.parametrize("name, call, error, words", BAD_ARGUMENTS,
                         ids=[c[0] for c in BAD_ARGUMENTS])
def test_bad_arguments_raise(name, call, error, words):
    with pytest.raises(error) as caught:
        call()
    assert type(caught.value) is error  # not a subclass chosen by accident
    assert words in str(caught.value)


def _truncated_jpeg(path):
    kivlib.save(path, np.full((40, 50, 3), 90, np.uint8))
    whole = path.read_bytes()
    path.write_bytes(whole[:len(whole) // 2])


# (description, what to prepare in the folder, call on the folder, exception, errno, words)
FILE_FAILURES = [
    ("missing file", None, lambda d: kivlib.load(d / "missing.jpg"), FileNotFoundError,
     errno.ENOENT, "missing.jpg"),
    ("a folder", lambda d: (d / "f.bmp").mkdir(), lambda d: kivlib.load(d / "f.bmp"),
     IsADirectoryError, errno.EISDIR, "f.bmp"),
    ("no format's signature", lambda d: (d / "junk.bmp").write_bytes(b"not a picture at all"),
     lambda d: kivlib.load(d / "junk.bmp"), ValueError, None, "first bytes"),
    ("a cut JPEG", lambda d: _truncated_jpeg(d / "cut.jpg"), lambda d: kivlib.load(d / "cut.jpg"),
     ValueError, None, "cut.jpg"),
    ("a cut JPEG as grey", lambda d: _truncated_jpeg(d / "cut.jpg"),
     lambda d: kivlib.load(d / "cut.jpg", np.float32, False), ValueError, None, "cut.jpg"),
    ("save into no folder", None, lambda d: kivlib.save(d / "no" / "p.bmp", G),
     FileNotFoundError, errno.ENOENT, "p.bmp"),
    ("save over a folder", lambda d: (d / "f.bmp").mkdir(), lambda d: kivlib.save(d / "f.bmp", G),
     IsADirectoryError, errno.EISDIR, "f.bmp"),
    ("save with an unknown extension", None, lambda d: kivlib.save(d / "p.unknown", G),
     ValueError, None, "extension"),
    ("save without an extension", None, lambda d: kivlib.save(d / "picture", G), ValueError,
     None, "picture"),
    ("save colour as a greymap", None, lambda d: kivlib.save(d / "p.pgm", RGB), ValueError, None,
     "channel"),
]


@pytest.mark.parametrize("name, prepare, call, error, number, words", FILE_FAILURES,
                         ids=[c[0] for c in FILE_FAILURES])
def test_failed_loads_and_saves_raise_the_librarys_reason(tmp_path, name, prepare, call, error,
                                                          number, words):
    if prepare:
        prepare(tmp_path)
    before = sorted(p.name for p in tmp_path.iterdir())
    with pytest.raises(error) as caught:
        call(tmp_path)
    assert type(caught.value) is error and words in str(caught.value)
    if number is not None:
        assert caught.value.errno == number and caught.value.filename.startswith(str(tmp_path))
    assert sorted(p.name for p in tmp_path.iterdir()) == before  # nothing written


MEMORY = """
import resource, sys, numpy as np, kivlib
rss = int(open("/proc/self/statm").read().split()[0]) * 4096
resource.setrlimit(resource.RLIMIT_AS, (rss + 32 * 2**20, resource.RLIM_INFINITY))
try:
    kivlib.load(sys.argv[1])
except MemoryError as e:
    print("MemoryError", e)
"""


def test_a_load_without_memory_raises_memory_error(tmp_path):
    path = tmp_path / "big.bmp"
    kivlib.save(path, np.zeros((3000, 4000, 3), np.uint8))
    run = subprocess.run([sys.executable, "-c", MEMORY, str(path)], capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith("MemoryError") and "big.bmp" in run.stdout


@pytest.mark.parametrize("shape", [(2**30, 2**30), (3, 2**60), (2**31, 1), (1, 2**20, 2**20),
                                   (2, 2**20, 2**22)])
def test_enormous_broadcast_arrays_are_refused_before_any_copy(shape):
    a = np.broadcast_to(np.zeros((), np.uint8), shape)
    with pytest.raises(ValueError, match="too large"):
        kivlib.convert(a, np.float32)
