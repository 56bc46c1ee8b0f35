"""KivLib, the image-processing library, over numpy arrays.

Images are numpy arrays: (H, W) for one channel, (H, W, C) for more, of dtype uint8, int8,
uint16, int16, int32 or float32; complex images are complex64 (H, W). Arguments are read in
place when their rows lie at one positive step with their elements in storage order (any other
array is copied once); results own the library's memory, with no copy. Every call releases the
GIL.
"""

from ._kivlib import (
    __version__,
    centre_spectrum,
    color_to_gray,
    conv_kernel_from_text,
    convert,
    cpu_path,
    divide,
    fft,
    fft_size,
    gabor_kernel,
    get_num_threads,
    gray_to_color,
    ifft,
    label,
    load,
    log_plus_one,
    log_polar_table,
    magnitude,
    phase,
    polar_table,
    power,
    remap,
    save,
    scale_to_8u,
    set_num_threads,
    transfer_table,
    warp,
    zero_pad,
)
from ._batch import batch

__all__ = [
    "__version__",
    "batch",
    "centre_spectrum",
    "color_to_gray",
    "conv_kernel_from_text",
    "convert",
    "cpu_path",
    "divide",
    "fft",
    "fft_size",
    "gabor_kernel",
    "get_num_threads",
    "gray_to_color",
    "ifft",
    "label",
    "load",
    "log_plus_one",
    "log_polar_table",
    "magnitude",
    "phase",
    "polar_table",
    "power",
    "remap",
    "save",
    "scale_to_8u",
    "set_num_threads",
    "transfer_table",
    "warp",
    "zero_pad",
]
