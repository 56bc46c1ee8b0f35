"""Batches on dask.distributed: records, refusals, and the example against the kiv tool."""

import json
import os
import pathlib
import subprocess
import sys
import time

import numpy as np
import pytest

import kivlib
from conftest import smooth_picture

distributed = pytest.importorskip("distributed")

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "dask_batch.py"
TIMEOUT = 300  # seconds for any one process of these tests


def _environment():
    env = dict(os.environ)
    package = str(pathlib.Path(kivlib.__file__).resolve().parents[1])
    env["PYTHONPATH"] = os.pathsep.join([package] + [p for p in [env.get("PYTHONPATH")] if p])
    return env


@pytest.fixture(scope="module")
def client():
    """An in-process cluster of threads, for the records and refusals."""
    with distributed.Client(processes=False, n_workers=1, threads_per_worker=2,
                            dashboard_address="127.0.0.1:0") as c:
        yield c


def _double(picture):
    return kivlib.convert(picture, np.float32) * 2


def _floats_only(picture):
    if picture.dtype != np.float32:
        raise TypeError(f"a {picture.dtype} picture")
    if kivlib.get_num_threads() != 1:
        raise RuntimeError("the library runs more threads than the worker's one")
    return picture


def _fails_on_wide(picture):
    if picture.shape[1] > 20:
        raise RuntimeError("too wide for this pipeline")
    return picture


def test_records_in_input_order_with_failures_reported(tmp_path, client):
    inputs = []
    for i, width in enumerate([10, 30, 12, 40, 8]):
        inputs.append(tmp_path / f"in{i}.pgm")
        kivlib.save(inputs[-1], smooth_picture(6, width, seed=i))
    inputs.insert(2, tmp_path / "missing.pgm")
    out = tmp_path / "out"
    records = kivlib.batch(client, inputs, _fails_on_wide, out, to="bmp")
    assert [r[0] for r in records] == [str(p) for p in inputs]
    assert [r[1] for r in records] == [str(out / (p.stem + ".bmp")) for p in inputs]
    failed = {pathlib.Path(r[0]).name: r[2] for r in records if r[2] is not None}
    assert set(failed) == {"in1.pgm", "in3.pgm", "missing.pgm"}
    assert "too wide" in failed["in1.pgm"] and "FileNotFoundError" in failed["missing.pgm"]
    for source, output, error in records:
        assert os.path.exists(output) == (error is None)
        if error is None:
            np.testing.assert_array_equal(kivlib.load(output), kivlib.load(source))


def test_outputs_keep_the_stem_and_the_extension_and_dtype_reaches_the_pipeline(tmp_path, client):
    source = tmp_path / "a.b.pgm"
    kivlib.save(source, smooth_picture(5, 7, seed=1))
    kivlib.set_num_threads(3)  # the batch's tasks set it back to 1 in their workers
    records = kivlib.batch(client, [source], _floats_only, tmp_path / "o", dtype=np.float32)
    assert records == [(str(source), str(tmp_path / "o" / "a.b.pgm"), None)]
    records = kivlib.batch(client, [source], _double, tmp_path / "o", to=".tif")
    assert records[0][1].endswith("a.b.tif") and records[0][2] is None
    np.testing.assert_array_equal(kivlib.load(records[0][1]),
                                  np.minimum(kivlib.load(source).astype(int) * 2, 255))


def test_outputs_that_would_overwrite_are_refused_before_anything_runs(tmp_path, client):
    first, second = tmp_path / "x" / "p.pgm", tmp_path / "y" / "p.pgm"
    for p in (first, second):
        p.parent.mkdir()
        kivlib.save(p, smooth_picture(4, 4, seed=2))
    before = first.read_bytes()
    records = kivlib.batch(client, [first, second], _double, tmp_path / "x")
    assert "refusing to overwrite the input" in records[0][2]
    assert "refusing to overwrite the input" in records[1][2] and str(second) in records[1][2]
    assert first.read_bytes() == before
    records = kivlib.batch(client, [first, second], _double, tmp_path / "z", to="bmp")
    assert records[0][2] is None
    assert "from both" in records[1][2] and str(first) in records[1][2]


def test_without_a_client_a_local_cluster_runs_the_batch(tmp_path):
    source = tmp_path / "p.pgm"
    kivlib.save(source, smooth_picture(8, 8, seed=3))
    records = kivlib.batch(None, [source], _double, tmp_path / "out", to="bmp")
    assert records[0][2] is None and os.path.exists(records[0][1])


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    """50 JPEGs of varied sizes, grey and colour, and one damaged beside them."""
    root = tmp_path_factory.mktemp("jpegs")
    inputs = root / "in"
    inputs.mkdir()
    rng = np.random.default_rng(11)
    for i in range(50):
        h, w = rng.integers(24, 120, 2)
        kivlib.save(inputs / f"p{i:02d}.jpg", smooth_picture(int(h), int(w), 3 if i % 3 else 1, i))
    whole = (inputs / "p00.jpg").read_bytes()
    (inputs / "damaged.jpg").write_bytes(whole[:len(whole) // 2])
    return root


@pytest.fixture(scope="module")
def tool_outputs(folder, kiv_tool):
    reference = folder / "reference"
    good = sorted(str(p) for p in (folder / "in").glob("p*.jpg"))
    subprocess.run([str(kiv_tool), "fft", *good, "--out-dir", str(reference), "--to", "bmp",
                    "--centre", "--log", "-j", "4"], check=True, timeout=TIMEOUT)
    return reference


def _check_outputs(folder, out, run, tool_outputs):
    assert run.returncode == 1, run.stderr
    assert "51 files, 50 written, 1 failed" in run.stdout
    assert "damaged.jpg" in run.stderr
    assert not (out / "damaged.bmp").exists()
    written = sorted(p.name for p in out.iterdir())
    assert written == sorted(p.name for p in tool_outputs.iterdir()) and len(written) == 50
    different = [n for n in written if (out / n).read_bytes() != (tool_outputs / n).read_bytes()]
    assert different == []


def test_example_on_four_local_workers_equals_kiv_fft(folder, tool_outputs):
    out = folder / "local"
    run = subprocess.run([sys.executable, str(EXAMPLE), str(folder / "in"), str(out),
                          "--workers", "4"], capture_output=True, text=True, timeout=TIMEOUT,
                         env=_environment())
    _check_outputs(folder, out, run, tool_outputs)


def _stop(processes):
    for p in processes:
        if p.poll() is None:
            p.terminate()
    for p in processes:
        try:
            p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait(timeout=30)


def test_example_through_a_scheduler_and_two_worker_processes(folder, tool_outputs, tmp_path):
    env = _environment()
    scheduler_file = tmp_path / "scheduler.json"
    logs = open(tmp_path / "cluster.log", "w")
    started = []
    try:
        started.append(subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
             "--port", "0", "--dashboard-address", "127.0.0.1:0",
             "--scheduler-file", str(scheduler_file)],
            env=env, stdout=logs, stderr=subprocess.STDOUT))
        deadline = time.monotonic() + 60
        while not scheduler_file.exists() and time.monotonic() < deadline:
            assert started[0].poll() is None, "the scheduler ended"
            time.sleep(0.1)
        time.sleep(0.2)  # the file is written whole, but give the writer its close
        address = json.loads(scheduler_file.read_text())["address"]
        assert address.startswith("tcp://127.0.0.1:")
        for _ in range(2):
            started.append(subprocess.Popen(
                [sys.executable, "-m", "distributed.cli.dask_worker", address, "--nthreads", "1",
                 "--no-nanny", "--host", "127.0.0.1",
                 "--dashboard-address", "127.0.0.1:0"],
                env=env, stdout=logs, stderr=subprocess.STDOUT))
        with distributed.Client(address, timeout=60) as c:
            c.wait_for_workers(2, timeout=60)
        out = folder / "scheduled"
        run = subprocess.run([sys.executable, str(EXAMPLE), str(folder / "in"), str(out),
                              "--scheduler", address], capture_output=True, text=True,
                             timeout=TIMEOUT, env=env)
        _check_outputs(folder, out, run, tool_outputs)
    finally:
        _stop(started)
        logs.close()
    assert all(p.poll() is not None for p in started)
