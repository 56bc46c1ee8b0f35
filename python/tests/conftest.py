"""Shared fixtures: the build tree, the kiv tool beside the module, small pictures."""

import os
import pathlib

import numpy as np
import pytest

import kivlib

BUILD = pathlib.Path(os.environ.get("KIV_BUILD", pathlib.Path(kivlib.__file__).parents[2]))


@pytest.fixture(scope="session")
def build_dir():
    return BUILD


@pytest.fixture(scope="session")
def kiv_tool():
    tool = BUILD / "tools" / "kiv" / "kiv"
    if not tool.exists():
        pytest.skip(f"no kiv tool at {tool}")
    return tool


def smooth_picture(height, width, channels=1, seed=0):
    """A picture with structure at several scales, the same for the same seed."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    planes = []
    for c in range(channels):
        fx, fy, phase = rng.uniform(0.02, 0.3, 2).tolist() + [rng.uniform(0, 6.3)]
        wave = 127.5 + 90 * np.sin(fx * x + fy * y + phase) + rng.normal(0, 20, (height, width))
        planes.append(np.clip(wave, 0, 255).astype(np.uint8))
    picture = np.stack(planes, axis=2)
    return picture[:, :, 0] if channels == 1 else picture


@pytest.fixture
def picture():
    return smooth_picture
