"""cmake --install puts the package into the interpreter's site-packages under the prefix, and
the module builds on its own against an installed library."""

import os
import pathlib
import subprocess
import sys
import sysconfig

import pytest

CHECK = """
import numpy as np, kivlib, sys
assert kivlib.__file__.startswith(sys.argv[1]), kivlib.__file__
x = np.arange(64, dtype=np.float32).reshape(8, 8)
np.testing.assert_allclose(kivlib.ifft(kivlib.fft(x)).real, x, atol=1e-4)
print(kivlib.__version__)
"""


def test_installed_package_imports_from_the_prefix(build_dir, tmp_path):
    if not (build_dir / "cmake_install.cmake").exists():
        pytest.skip(f"no build tree at {build_dir}")
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", str(build_dir), "--prefix", str(prefix)], check=True,
                   capture_output=True, timeout=120)
    site = prefix / sysconfig.get_path("platlib", "posix_prefix",
                                       vars={"platbase": "", "base": ""}).lstrip("/")
    assert (site / "kivlib" / "__init__.pyi").exists() and (site / "kivlib" / "py.typed").exists()
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(site)
    run = subprocess.run([sys.executable, "-c", CHECK, str(prefix)], env=env, cwd=tmp_path,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    import kivlib

    assert run.stdout.strip() == kivlib.__version__


def test_module_builds_on_its_own_against_the_installed_library(build_dir, tmp_path):
    if not (build_dir / "cmake_install.cmake").exists():
        pytest.skip(f"no build tree at {build_dir}")
    prefix, build = tmp_path / "prefix", tmp_path / "build"
    subprocess.run(["cmake", "--install", str(build_dir), "--prefix", str(prefix)], check=True,
                   capture_output=True, timeout=120)
    source = pathlib.Path(__file__).resolve().parents[1]
    for step in (["cmake", "-S", str(source), "-B", str(build), f"-DCMAKE_PREFIX_PATH={prefix}",
                  "-DCMAKE_BUILD_TYPE=Release", f"-DPython3_EXECUTABLE={sys.executable}"],
                 ["cmake", "--build", str(build), "-j", str(len(os.sched_getaffinity(0)))]):
        run = subprocess.run(step, capture_output=True, text=True, timeout=600)
        assert run.returncode == 0, run.stdout + run.stderr
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(build)
    run = subprocess.run([sys.executable, "-c", CHECK, str(build)], env=env, cwd=tmp_path,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
