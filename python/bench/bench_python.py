#!/usr/bin/python3
"""Speed of kivlib from Python, side by side in one run.

- the module against the same C++ calls (a 1 x 1 convert, fft of 1024^2, label and warp of
  2048^2): each iteration runs both, in alternating order; the figure is the median of the
  per-iteration ratios (for the 1 x 1 convert, of the per-call differences);
- four Python threads running fft on their own arrays against one thread making the same calls
  in turn;
- the Dask batch of 200 JPEGs on 4 local workers against `kiv fft -j 4` on the same files;
- against what Python users pick today, on the same arrays and one thread each:
  numpy.fft.fft2 and scipy.fft.fft2, scipy.ndimage.label, OpenCV's warpPerspective and
  cvtColor; then the peers that have threads with every processor on both sides. Ratios are
  kiv / peer: below 1 kivlib is faster.

Usage: bench_python.py BUILD_DIR [--quick]
"""

import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

HERE = pathlib.Path(__file__).resolve().parent
EXAMPLES = HERE.parents[1] / "examples"


def paired(kiv, peer, iterations):
    """Median of kiv() / peer() over iterations, the two run in alternating order.

    A callable that returns a float has timed itself (the C++ side); any other is timed here."""
    ratios = []
    for i in range(iterations):
        times = []
        for f in ((kiv, peer) if i % 2 == 0 else (peer, kiv)):
            start = time.perf_counter()
            own = f()
            elapsed = time.perf_counter() - start
            times.append(own if isinstance(own, float) else elapsed)
        k, p = times if i % 2 == 0 else times[::-1]
        ratios.append(k / p)
    return statistics.median(ratios)


def row(name, value, target=None, unit="x"):
    goal = f"   (target {target})" if target else ""
    print(f"  {name:<58} {value:8.3f} {unit}{goal}")


def against_cpp(kivlib, kivbench, quick):
    print("kivlib against the same C++ calls (median of paired iterations):")
    n = 2000 if quick else 20000
    one = np.zeros((1, 1), np.uint8)
    differences = []
    for i in range(15 if quick else 41):
        start = time.perf_counter()
        for _ in range(n):
            kivlib.convert(one, np.float32)
        python = time.perf_counter() - start
        cpp = kivbench.convert_1x1(n)
        differences.append((python - cpp) / n * 1e6)
    row("convert of a 1 x 1 image, cost over the C++ call", statistics.median(differences),
        "<= 3 us", "us")

    rng = np.random.default_rng(1)
    x = rng.random((1024, 1024), dtype=np.float32)
    cx = kivbench.Floats(x)
    iterations = 5 if quick else 21
    row("fft 1024^2, Python / C++",
        paired(lambda: kivlib.fft(x), lambda: cx.fft(1024, 1024), iterations), "<= 1.05")
    noise = (rng.random((2048, 2048)) < 0.22).astype(np.uint8)
    cn = kivbench.Bytes(noise)
    row("label 2048^2 (22 % noise, 8-connected), Python / C++",
        paired(lambda: kivlib.label(noise, 8), lambda: cn.label(False), iterations), "<= 1.05")
    picture = (rng.random((2048, 2048)) * 255).astype(np.uint8)
    cp = kivbench.Bytes(picture)
    m = np.array([[0.97, 0.12, 3.0], [-0.1, 1.02, -2.0], [1e-5, -2e-5, 1.0]], np.float32)
    row("warp 2048^2 (homography, bilinear), Python / C++",
        paired(lambda: kivlib.warp(picture, m), lambda: cp.warp(m, 1), iterations), "<= 1.05")


def threads(kivlib, quick):
    processors = len(os.sched_getaffinity(0))
    arrays = [np.random.default_rng(i).random((512, 512), dtype=np.float32) for i in range(4)]
    calls = 10 if quick else 40

    def work(a):
        for _ in range(calls):
            kivlib.fft(a)

    speedups = []
    for _ in range(3 if quick else 7):
        start = time.perf_counter()
        for a in arrays:
            work(a)
        serial = time.perf_counter() - start
        pool = [threading.Thread(target=work, args=(a,)) for a in arrays]
        start = time.perf_counter()
        for t in pool:
            t.start()
        for t in pool:
            t.join()
        speedups.append(serial / (time.perf_counter() - start))
    print(f"Python threads ({processors} processors, the library's own threads at 1):")
    row("4 threads of fft 512^2 against 1 thread, speed-up", statistics.median(speedups),
        f">= {0.6 * min(4, processors):.1f}")


def dask_against_tool(kivlib, build, quick):
    from dask.distributed import Client, LocalCluster

    files = 40 if quick else 200
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="kivlib-bench-"))
    try:
        inputs = scratch / "in"
        inputs.mkdir()
        subprocess.run([str(build / "examples" / "kiv_demo_pictures"), str(scratch), "1024x768"],
                       check=True, capture_output=True)
        for i in range(files):
            shutil.copy(scratch / "testcard.jpg", inputs / f"card_{i:03d}.jpg")
        names = sorted(str(p) for p in inputs.iterdir())
        tool = [str(build / "tools" / "kiv" / "kiv"), "fft", *names, "--centre", "--log",
                "--to", "bmp", "-j", "4"]

        def run_tool(out):
            start = time.perf_counter()
            subprocess.run(tool + ["--out-dir", str(out)], check=True, capture_output=True)
            return time.perf_counter() - start

        sys.path.insert(0, str(EXAMPLES))
        os.environ["PYTHONPATH"] = os.pathsep.join(
            [str(EXAMPLES)] + os.environ.get("PYTHONPATH", "").split(os.pathsep))
        import dask_batch

        start = time.perf_counter()
        cluster = LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address="127.0.0.1:0")
        client = Client(cluster)
        client.wait_for_workers(4)
        startup = time.perf_counter() - start

        def run_dask(out):
            start = time.perf_counter()
            records = kivlib.batch(client, names, dask_batch.spectrum_view, out, to="bmp")
            assert all(e is None for _, _, e in records)
            return time.perf_counter() - start

        ratios, tools, dasks = [], [], []
        for i in range(2 if quick else 5):
            t = run_tool(scratch / f"tool{i}")
            d = run_dask(scratch / f"dask{i}")
            tools.append(t)
            dasks.append(d)
            ratios.append(t / d)  # throughput of Dask over the tool's
        client.close()
        cluster.close()
        same = all((scratch / "tool0" / n).read_bytes() == (scratch / "dask0" / n).read_bytes()
                   for n in os.listdir(scratch / "tool0"))
        print(f"{files} JPEGs of 1024 x 768, spectrum pipeline (cluster start {startup:.1f} s, "
              "not counted):")
        row("kiv fft -j 4, seconds (median)", statistics.median(tools), unit="s")
        row("kivlib.batch on 4 local workers, seconds (median)", statistics.median(dasks),
            unit="s")
        row("throughput of the Dask batch / kiv fft -j 4", statistics.median(ratios), ">= 0.8")
        if not same:
            print("  (the two wrote different files)")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def peers(kivlib, quick):
    import cv2
    import scipy.fft
    import scipy.ndimage

    cv2.setNumThreads(1)
    iterations = 5 if quick else 21
    rng = np.random.default_rng(2)
    print("against Python's usual peers, one thread each (kiv / peer, paired median):")
    x = rng.random((1024, 1024), dtype=np.float32)
    row("fft 1024^2 / numpy.fft.fft2", paired(lambda: kivlib.fft(x), lambda: np.fft.fft2(x),
                                              iterations), "<= 1.0")
    row("fft 1024^2 / scipy.fft.fft2",
        paired(lambda: kivlib.fft(x), lambda: scipy.fft.fft2(x, workers=1), iterations),
        "<= 1.0")
    noise = (rng.random((2048, 2048)) < 0.22).astype(np.uint8)
    eight = np.ones((3, 3), int)
    row("label 2048^2 noise, 8-connected / scipy.ndimage.label",
        paired(lambda: kivlib.label(noise, 8), lambda: scipy.ndimage.label(noise, eight),
               iterations), "<= 1.0")
    row("label 2048^2 noise, 4-connected / scipy.ndimage.label",
        paired(lambda: kivlib.label(noise, 4), lambda: scipy.ndimage.label(noise), iterations),
        "<= 1.0")
    picture = (rng.random((2048, 2048)) * 255).astype(np.uint8)
    m = np.array([[0.97, 0.12, 3.0], [-0.1, 1.02, -2.0], [1e-5, -2e-5, 1.0]])
    c = np.array([[1, 0, 1024], [0, 1, 1024], [0, 0, 1]], float)
    about_corner = c @ m @ np.linalg.inv(c)  # kivlib's warp turns about the centre
    row("warp 2048^2 bilinear / cv2.warpPerspective",
        paired(lambda: kivlib.warp(picture, m),
               lambda: cv2.warpPerspective(picture, about_corner, (2048, 2048),
                                           flags=cv2.INTER_LINEAR), iterations), "<= 1.0")
    colour = (rng.random((2048, 2048, 3)) * 255).astype(np.uint8)
    row("color_to_gray 2048^2 / cv2.cvtColor BGR2GRAY",
        paired(lambda: kivlib.color_to_gray(colour),
               lambda: cv2.cvtColor(colour, cv2.COLOR_BGR2GRAY), iterations), "<= 1.0")
    grey = colour[:, :, 0].copy()
    row("gray_to_color 2048^2 / cv2.cvtColor GRAY2BGR",
        paired(lambda: kivlib.gray_to_color(grey),
               lambda: cv2.cvtColor(grey, cv2.COLOR_GRAY2BGR), iterations), "<= 1.0")


def whole_machine(kivlib, quick):
    """The pairs whose peers have threads, every processor on both sides."""
    import cv2
    import scipy.fft

    processors = len(os.sched_getaffinity(0))
    kivlib.set_num_threads(processors)
    cv2.setNumThreads(processors)
    iterations = 5 if quick else 21
    rng = np.random.default_rng(3)
    print(f"the same, {processors} threads a side (kiv / peer, paired median):")
    x = rng.random((2048, 2048), dtype=np.float32)
    row("fft 2048^2 / scipy.fft.fft2(workers=all)",
        paired(lambda: kivlib.fft(x), lambda: scipy.fft.fft2(x, workers=processors), iterations),
        "<= 1.0")
    picture = (rng.random((4096, 4096)) * 255).astype(np.uint8)
    m = np.array([[0.97, 0.12, 3.0], [-0.1, 1.02, -2.0], [1e-5, -2e-5, 1.0]])
    c = np.array([[1, 0, 2048], [0, 1, 2048], [0, 0, 1]], float)
    about_corner = c @ m @ np.linalg.inv(c)
    row("warp 4096^2 bilinear / cv2.warpPerspective",
        paired(lambda: kivlib.warp(picture, m),
               lambda: cv2.warpPerspective(picture, about_corner, (4096, 4096),
                                           flags=cv2.INTER_LINEAR), iterations), "<= 1.0")
    colour = (rng.random((4096, 4096, 3)) * 255).astype(np.uint8)
    row("color_to_gray 4096^2 / cv2.cvtColor BGR2GRAY",
        paired(lambda: kivlib.color_to_gray(colour),
               lambda: cv2.cvtColor(colour, cv2.COLOR_BGR2GRAY), iterations), "<= 1.0")
    kivlib.set_num_threads(1)
    cv2.setNumThreads(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=pathlib.Path)
    parser.add_argument("--quick", action="store_true", help="fewer repetitions")
    args = parser.parse_args()
    build = args.build.resolve()
    sys.path.insert(0, str(build / "python"))
    sys.path.insert(0, str(build / "python" / "bench"))
    import kivlib
    import _kivbench

    kivlib.set_num_threads(1)  # every pair on one thread a side; the threads row says its own
    print(f"kivlib {kivlib.__version__}, path {kivlib.cpu_path()}, "
          f"{len(os.sched_getaffinity(0))} processors, numpy {np.__version__}")
    against_cpp(kivlib, _kivbench, args.quick)
    threads(kivlib, args.quick)
    peers(kivlib, args.quick)
    whole_machine(kivlib, args.quick)
    dask_against_tool(kivlib, build, args.quick)


if __name__ == "__main__":
    main()
