"""Type stubs of kivlib: KivLib's image operations over numpy arrays."""

from os import PathLike
from typing import Any, Callable, Iterable, Literal, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

Path = Union[str, bytes, PathLike[str], PathLike[bytes]]
DTypeLike = npt.DTypeLike
Shape = Union[int, Tuple[int, int]]
Point = Tuple[float, float]
Matrix = npt.ArrayLike
Interpolation = Union[Literal["nearest", "linear", "cubic"], Literal[0, 1, 2]]
Table = Tuple[np.ndarray, np.ndarray]
Number = Union[int, float]

def cpu_path() -> str:
    """The processor path of the vector kernels in use: "scalar", "sse2" or "avx2"."""

def set_num_threads(n: int) -> None:
    """The library's threads for the whole process (n <= 0: every processor)."""

def get_num_threads() -> int:
    """The library's thread count in effect."""

def load(path: Path, dtype: DTypeLike = np.uint8, color: Optional[bool] = None) -> np.ndarray:
    """A picture as an (H, W) or (H, W, 3) array of dtype; color=True/False forces 3 or 1."""

def save(path: Path, array: np.ndarray) -> None:
    """Saves an (H, W) or (H, W, 3) array; the extension chooses the format."""

def convert(array: np.ndarray, dtype: DTypeLike) -> np.ndarray:
    """A new array of the same shape converted to dtype by the library's rules."""

def divide(x: Union[np.ndarray, Number], y: Union[np.ndarray, Number]) -> np.ndarray:
    """x / y element by element; either operand may be a number."""

def power(x: Union[np.ndarray, Number], y: Union[np.ndarray, Number]) -> np.ndarray:
    """x ** y element by element; either operand may be a number."""

def fft(array: np.ndarray, size: Optional[Shape] = None) -> np.ndarray:
    """complex64 2-D transform with the positive exponent, padded to size=(height, width)."""

def ifft(array: np.ndarray, size: Optional[Shape] = None) -> np.ndarray:
    """The normalised inverse of fft, complex64."""

def magnitude(array: np.ndarray) -> np.ndarray:
    """float32 |z| of a complex64 array."""

def phase(array: np.ndarray) -> np.ndarray:
    """float32 atan2(im, re) of a complex64 array."""

def centre_spectrum(array: np.ndarray, undo: bool = False) -> np.ndarray:
    """The zero frequency moved from [0, 0] to [H // 2, W // 2] (undo: back)."""

def log_plus_one(array: np.ndarray) -> np.ndarray:
    """float32 log(1 + x) of every value."""

def scale_to_8u(array: np.ndarray, lo: Optional[float] = None,
                hi: Optional[float] = None) -> np.ndarray:
    """uint8 of lo ... hi mapped onto 0 ... 255 (None: the least or largest finite value)."""

def zero_pad(array: np.ndarray, size: Shape, channels: int = 1) -> np.ndarray:
    """float32 array of size=(height, width) with the array in its top-left corner."""

def fft_size(n: int) -> int:
    """The smallest power of two not less than n."""

def gabor_kernel(shape: Shape, frequency: float, angle: float, sigma: float,
                 even: bool = True) -> np.ndarray:
    """float32 sample of a Gabor wavelet, even (cosine) or odd (sine) part."""

def conv_kernel_from_text(text: str, dtype: DTypeLike = np.float32
                          ) -> Tuple[np.ndarray, Tuple[int, int]]:
    """Coefficients (rows, columns) and anchor (x, y) of kernel text like '1 2 1; 2 4 2'."""

def label(array: np.ndarray, connectivity: int = 8) -> Tuple[np.ndarray, int]:
    """int32 labels of the connected non-zero regions of a uint8 (H, W) array, and their count."""

def color_to_gray(array: np.ndarray) -> np.ndarray:
    """uint8 (H, W) mean of a uint8 (H, W, 3) array's channels."""

def gray_to_color(array: np.ndarray) -> np.ndarray:
    """uint8 (H, W, 3) repeating a uint8 (H, W) array."""

def warp(array: np.ndarray, matrix: Matrix, interpolation: Interpolation = "linear",
         inverse: bool = False, size: Optional[Shape] = None, *,
         src_origin: Optional[Point] = None, dst_origin: Optional[Point] = None) -> np.ndarray:
    """uint8 (H, W) array warped by a 3 x 3 homography."""

def polar_table(cx: float, cy: float, r0: float, dr: float, n_radii: int,
                n_angles: int) -> Table:
    """float32 (xmap, ymap) of n_radii x n_angles unwrapping a disc around (cx, cy)."""

def log_polar_table(cx: float, cy: float, l0: float, q: float, n_radii: int,
                    n_angles: int) -> Table:
    """float32 (xmap, ymap) with radii exp(l0) q ** (h / n_radii)."""

def transfer_table(matrix: Matrix, size: Shape, src_origin: Optional[Point] = None,
                   dst_origin: Optional[Point] = None) -> Table:
    """float32 (xmap, ymap) of a 3 x 3 homography, of size=(height, width)."""

def remap(array: np.ndarray, table: Sequence[np.ndarray],
          interpolation: Interpolation = "linear") -> np.ndarray:
    """uint8 array sampled from a uint8 (H, W) array at the table's positions."""

def batch(client: Any, inputs: Iterable[Path], pipeline: Callable[[np.ndarray], np.ndarray],
          out_dir: Path, to: Optional[str] = None,
          dtype: DTypeLike = np.uint8) -> list[Tuple[str, str, Optional[str]]]:
    """Runs pipeline over files on a dask.distributed client: (input, output, error) records."""
