// Fourier transforms, spectra and kernels.
#include <kiv/freq.h>

#include <limits>

#include "bindings.h"

namespace kivpy {

namespace {

// Checks Python arguments, runs the library's Fourier, spectrum and kernel functions with the
// interpreter lock released, and hands the results back as numpy arrays. A function that takes an
// array follows one path: ViewOf lays the argument out, Require checks dtype and channels,
// Borrowed wraps the memory for the library call, and ToArray takes over the result. The view must
// outlive the call, because it holds the array whose memory the library reads. Argument parsing
// and the building of results stay outside the unlocked blocks, since both work on Python objects.
// BindFreq publishes the functions.
bool PowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// The transform size: the array's own, or the one asked for; powers of two, at least the
// array's size, and a complex array's own size.
std::pair<int, int> TransformSize(const ArrayView& v, py::handle size, const char* function) {
    // Pairs run (height, width) throughout, as numpy shapes do; the swap to the library's
    // width-first order happens at each call.
    std::pair<int, int> hw{v.height, v.width};
    if (!size.is_none()) hw = ShapeArgument(size, function, "size");
    // Without a size the array's own sides are tested, so a 6 x 8 array is refused (6 & 5 is 4,
    // not 0) until the caller passes, say, size=(8, 8). A side of 1 passes, as 1 & 0 is 0.
    if (!PowerOfTwo(hw.first) || !PowerOfTwo(hw.second)) {
        throw py::value_error(std::string(function) +
                              ": the transform size must be powers of two, not " +
                              std::to_string(hw.first) + " x " + std::to_string(hw.second) +
                              " (fft_size gives the next one up; size=... pads)");
    }
    // Each side is compared by itself: a 4 x 16 array does not go into 8 x 8, although both hold
    // 64 elements.
    if (hw.first < v.height || hw.second < v.width) {
        throw py::value_error(std::string(function) + ": the size " + std::to_string(hw.first) +
                              " x " + std::to_string(hw.second) + " is smaller than the array's " +
                              std::to_string(v.height) + " x " + std::to_string(v.width));
    }
    // An explicit size equal to the array's own is accepted for complex input; only a real change
    // of size is refused.
    if (v.complex && (hw.first != v.height || hw.second != v.width)) {
        throw py::value_error(std::string(function) +
                              ": a complex array is transformed at its own size (pad its real "
                              "and imaginary parts with zero_pad first)");
    }
    // The result has two float channels whatever the input, so a pixel takes 8 bytes: 16384 x
    // 16384 comes to 2**31 bytes, one more than an int holds, while 16384 x 8192 passes.
    CheckFits(hw.second, hw.first, 2, 4, function);
    return hw;
}

// Serves both directions; the flag picks the library call and the function name that appears in
// every error message.
py::array Transform(py::handle array, py::handle size, bool forward) {
    const char* function = forward ? "fft" : "ifft";
    const ArrayView v = ViewOf(array, function);
    Require(v, {KIV_DEPTH_32F, kComplexDepth}, 1, function);
    const std::pair<int, int> hw = TransformSize(v, size, function);
    // Declared outside the block so that it survives to ToArray, which needs the interpreter lock
    // again.
    FloatImage result;
    {
        // Locals go in reverse order, so the borrowed image is destroyed before this guard takes
        // the lock back. An exception from the library unwinds the same way and reaches pybind11
        // with the lock held.
        py::gil_scoped_release unlocked;
        const Borrowed<FloatImage> source(v);
        result = forward ? FFT(source, hw.second, hw.first) : IFFT(source, hw.second, hw.first);
    }
    // The last argument folds the two float channels into one complex64 value per pixel, so the
    // array is (H, W).
    return ToArray(result, std::string(function) + ": the library refused the transform", true);
}

py::array Spectrum(py::handle array, bool magnitude) {
    const char* function = magnitude ? "magnitude" : "phase";
    const ArrayView v = ViewOf(array, function);
    // Two channels are demanded here, where Transform asks for one: a plain (H, W) float32 array
    // has no imaginary part and is refused.
    Require(v, {kComplexDepth, KIV_DEPTH_32F}, 2, function);
    FloatImage result;
    {
        py::gil_scoped_release unlocked;
        const Borrowed<FloatImage> source(v);
        result = magnitude ? Magnitude(source) : Phase(source);
    }
    return ToArray(result, std::string(function) + ": the library needs two channels");
}

// Unlike TransformSize, this accepts sides that are not powers of two, so it can pad for purposes
// other than a transform.
py::array Pad(py::handle array, py::handle size, py::handle channelsArg) {
    const ArrayView v = ViewOf(array, "zero_pad");
    // The 0 lets any channel count in; the channels argument describes the result, not the input.
    Require(v, {KIV_DEPTH_32F}, 0, "zero_pad");
    const std::pair<int, int> hw = ShapeArgument(size, "zero_pad", "size");
    const int channels = IntArgument(channelsArg, "zero_pad", "channels");
    // Tested before CheckFits, which then multiplies by a positive count.
    if (channels < 1) throw py::value_error("zero_pad: channels must be at least 1");
    // The width compared is in pixels, not floats: a (4, 4, 3) array fits a size of (4, 4)
    // although each of its rows holds 12 floats.
    if (hw.first < v.height || hw.second < v.width) {
        throw py::value_error("zero_pad: the size " + std::to_string(hw.first) + " x " +
                              std::to_string(hw.second) + " is smaller than the array's " +
                              std::to_string(v.height) + " x " + std::to_string(v.width));
    }
    CheckFits(hw.second, hw.first, channels, 4, "zero_pad");
    FloatImage result;
    {
        py::gil_scoped_release unlocked;
        const Borrowed<FloatImage> source(v);
        result = ZeroPad(source, hw.second, hw.first, channels);
    }
    // The shape follows the requested channels, not the input's dimensions: an (H, W, 1) array
    // padded to one channel comes back as (H, W).
    return ToArray(result, "zero_pad: the library refused the size", false, channels > 1);
}

int FftSize(py::handle n) {
    const int value = IntArgument(n, "fft_size", "n");
    // The bound itself is allowed and gives 2**30. One more would need 2**31, which a 32-bit int
    // cannot hold.
    if (value > (1 << 30)) throw py::value_error("fft_size: no power of two above 2**30 fits");
    return GetFFTSize(value);
}

// There is no input array, hence no view and no borrowed image. Any sides that fit will do, powers
// of two or not.
py::array Gabor(py::handle shape, double frequency, double angle, double sigma, bool even) {
    const std::pair<int, int> hw = ShapeArgument(shape, "gabor_kernel", "shape");
    CheckFits(hw.second, hw.first, 1, 4, "gabor_kernel");
    FloatImage kernel;
    {
        py::gil_scoped_release unlocked;
        // The library's order differs from the Python signature: width comes before height, and
        // the even flag, as 1 or 0, before sigma.
        kernel = MakeGaborKernel(hw.second, hw.first, frequency, angle, even ? 1 : 0, sigma);
    }
    return ToArray(kernel, "gabor_kernel: the library could not make the kernel");
}

// Turns a kernel record into (array, anchor) without copying the coefficients. Record must not be
// null, as its fields are read at once, and T must be the element type of its values, since the
// strides and the dtype come from T alone.
template <class Record, class T>
py::tuple KernelArray(Record* record) {
    // From here the capsule owns the record. Made before the array, it frees the record even if
    // building the array throws; afterwards it is the array's base and frees the record when the
    // last reference goes.
    py::capsule capsule(record, [](void* p) { DeleteConvKernel(static_cast<Record*>(p)); });
    const py::ssize_t rows = record->nRows, cols = record->nCols;
    // Rows are packed: three float columns give strides of 12 and 4 bytes.
    py::array values(
        py::dtype::of<T>(), {rows, cols},
        {cols * static_cast<py::ssize_t>(sizeof(T)), static_cast<py::ssize_t>(sizeof(T))},
        record->values, capsule);
    // The anchor is (x, y), so column first, the reverse of the array's (rows, columns) shape.
    return py::make_tuple(values, py::make_tuple(record->anchorX, record->anchorY));
}

py::tuple KernelFromText(const std::string& text, py::handle dtype) {
    const eIplBase_Type type = TypeOfDtype(ToDtype(dtype), "conv_kernel_from_text");
    // TypeOfDtype already refuses dtypes outside the library's six; this narrows them to the two
    // that have a kernel record.
    if (type != eIpl32f && type != eIpl32s) {
        throw py::type_error("conv_kernel_from_text: the dtype must be float32 or int32");
    }
    // The library gets the text through c_str and would stop at the first NUL, silently dropping
    // the rows after it.
    if (text.find('\0') != std::string::npos) {
        throw py::value_error("conv_kernel_from_text: the text holds a NUL character");
    }
    // The two element types have separate record types and allocators, so the branches differ in
    // those and otherwise run alike.
    if (type == eIpl32f) {
        IplConvKernelFP* k;
        {
            py::gil_scoped_release unlocked;
            // The text is a C++ string, not a Python object, so it can be read without the lock.
            k = AllocateConvKernelFP(text.c_str());
        }
        if (k == nullptr) {
            throw py::value_error(
                "conv_kernel_from_text: its rows hold different numbers of values");
        }
        return KernelArray<IplConvKernelFP, float>(k);
    }
    IplConvKernel* k;
    {
        py::gil_scoped_release unlocked;
        k = AllocateConvKernel(text.c_str());
    }
    // Must come before KernelArray, which reads the record's fields without a test.
    if (k == nullptr) {
        throw py::value_error("conv_kernel_from_text: its rows hold different numbers of values");
    }
    return KernelArray<IplConvKernel, int32_t>(k);
}

// The undo flag matters for odd sides. With W = 5 the forward move takes column 0 to column 2, and
// a second forward move would take it on to column 4, not back to 0. With W = 4 two forward moves
// do cancel.
py::array Centre(py::handle array, bool undo) {
    const ArrayView v = ViewOf(array, "centre_spectrum");
    Require(v, {KIV_DEPTH_32F, kComplexDepth}, 0, "centre_spectrum");
    FloatImage result;
    {
        py::gil_scoped_release unlocked;
        const Borrowed<FloatImage> source(v);
        result = CentreSpectrum(source, undo);
    }
    // The result mirrors the argument: complex64 stays complex64, and an (H, W, 1) array keeps its
    // third axis.
    return ToArray(result, "centre_spectrum: the library refused the image", v.complex,
                   v.ndim == 3);
}

py::array LogOnePlus(py::handle array) {
    const ArrayView v = ViewOf(array, "log_plus_one");
    Require(v, {KIV_DEPTH_32F}, 0, "log_plus_one");
    FloatImage result;
    {
        py::gil_scoped_release unlocked;
        const Borrowed<FloatImage> source(v);
        result = LogPlusOne(source);
    }
    // Passing the argument's own dimension count keeps (H, W, 1) from collapsing to (H, W).
    return ToArray(result, "log_plus_one: the library refused the image", false, v.ndim == 3);
}

// Reads one end of the range for Scale. None becomes NaN, which stands for "take it from the
// data", so a NaN passed by the caller has the same effect as None.
double Bound(py::handle value, const char* name) {
    if (value.is_none()) return std::numeric_limits<double>::quiet_NaN();
    const double v = PyFloat_AsDouble(value.ptr());
    // -1.0 is both the error return and a legitimate bound, so only a pending Python error tells
    // the two apart.
    if (v == -1.0 && PyErr_Occurred()) {
        // The pending error is dropped first, so that the TypeError thrown next, which names the
        // argument, takes its place.
        PyErr_Clear();
        throw py::type_error(std::string("scale_to_8u: ") + name + " must be a number or None");
    }
    return v;
}

py::array Scale(py::handle array, py::handle lo, py::handle hi) {
    const ArrayView v = ViewOf(array, "scale_to_8u");
    Require(v, {KIV_DEPTH_32F}, 0, "scale_to_8u");
    // Both bounds are read before the lock is released, because the conversion can run Python
    // code. With lo = 0 and hi = 5 a value of 1 becomes 1 * 255 / 5 = 51; with the ends swapped it
    // becomes -4 * 255 / -5 = 204.
    const double low = Bound(lo, "lo"), high = Bound(hi, "hi");
    ByteImage result;
    {
        py::gil_scoped_release unlocked;
        const Borrowed<FloatImage> source(v);
        result = ScaleTo8u(source, low, high);
    }
    return ToArray(result, "scale_to_8u: the library refused the image", false, v.ndim == 3);
}

}  // namespace

// Registers the functions above with the signatures and help texts that Python shows. The argument
// names and defaults here are the public interface, so renaming one breaks callers that pass it by
// keyword.
void BindFreq(py::module_& m) {
    m.def("centre_spectrum", &Centre, py::arg("array"), py::arg("undo") = false,
          R"(centre_spectrum(array, undo=False) -> numpy.ndarray

A new array with the zero frequency moved from [0, 0] to [H // 2, W // 2], every channel with
its pixel: column x of the result holds frequency x - W // 2 (as numpy.fft.fftshift). undo=True
moves it back, so centre_spectrum(centre_spectrum(s), True) is s for odd sizes too. float32
(H, W) or (H, W, C), or complex64 (H, W).)");
    m.def("log_plus_one", &LogOnePlus, py::arg("array"),
          R"(log_plus_one(array) -> numpy.ndarray

A new float32 array of log(1 + x) of every value, accurate for small x too (numpy.log1p).)");
    m.def("scale_to_8u", &Scale, py::arg("array"), py::arg("lo") = py::none(),
          py::arg("hi") = py::none(),
          R"(scale_to_8u(array, lo=None, hi=None) -> numpy.ndarray

A uint8 array of the float32 array's shape mapping lo ... hi linearly onto 0 ... 255: each value
becomes (x - lo) 255 / (hi - lo), formed in double, narrowed to float, then rounded and
saturated as every float to uint8 conversion is (NaN gives 0). lo=None and hi=None stand for
the least and the largest finite value of the array; lo equal to hi gives zeros, hi below lo
inverts the map. scale_to_8u(centre_spectrum(log_plus_one(magnitude(fft(x)))), 0.0) is the
view `kiv fft` saves.)");
    // The lambda fixes the direction, which keeps the forward flag out of the Python signature.
    m.def(
        "fft", [](py::handle a, py::handle size) { return Transform(a, size, true); },
        py::arg("array"), py::arg("size") = py::none(),
        R"(fft(array, size=None) -> numpy.ndarray

The 2-D discrete Fourier transform of a float32 (H, W) or complex64 (H, W) array, as a
complex64 array: F(u, v) = sum f(x, y) exp(+2 pi i (u x / W + v y / H)), the exponent positive
(numpy's fft2 uses the negative one), the spectrum not shifted (zero frequency at [0, 0]).

size=(height, width) pads a real array with zeros at the right and bottom first. The size, the
array's own by default, must be powers of two (fft_size gives them); a complex array is
transformed at its own size.)");
    m.def(
        "ifft", [](py::handle a, py::handle size) { return Transform(a, size, false); },
        py::arg("array"), py::arg("size") = py::none(),
        R"(ifft(array, size=None) -> numpy.ndarray

The normalised inverse of fft: f(x, y) = 1 / (W H) sum F(u, v) exp(-2 pi i (u x / W + v y / H)),
as a complex64 array; ifft(fft(a)) gives a back in its real part. Sizes as for fft.)");
    m.def(
        "magnitude", [](py::handle a) { return Spectrum(a, true); }, py::arg("array"),
        R"(magnitude(array) -> numpy.ndarray

float32 (H, W) of sqrt(re^2 + im^2) of each element of a complex64 (H, W) array (or a
float32 (H, W, 2) of real and imaginary parts), formed in double precision, rounded once.)");
    m.def(
        "phase", [](py::handle a) { return Spectrum(a, false); }, py::arg("array"),
        R"(phase(array) -> numpy.ndarray

float32 (H, W) of atan2(im, re), in -pi ... pi, of each element of a complex64 (H, W) array (or
a float32 (H, W, 2) of real and imaginary parts).)");
    m.def("zero_pad", &Pad, py::arg("array"), py::arg("size"), py::arg("channels") = 1,
          R"(zero_pad(array, size, channels=1) -> numpy.ndarray

A float32 array of size=(height, width) and the given channel count, zero everywhere but its
top-left corner, which holds the array read as one value per pixel: the first W floats of each
row go to channel 0 (so a multi-channel array contributes its first W elements of each row,
in storage order). (H, W) for one channel, (H, W, C) for more.)");
    m.def("fft_size", &FftSize, py::arg("n"),
          R"(fft_size(n) -> int

The smallest power of two not less than n (1 for n <= 0): the transform size for n values.
ValueError above 2**30.)");
    m.def("gabor_kernel", &Gabor, py::arg("shape"), py::arg("frequency"), py::arg("angle"),
          py::arg("sigma"), py::arg("even") = true,
          R"(gabor_kernel(shape, frequency, angle, sigma, even=True) -> numpy.ndarray

A float32 sample of shape=(height, width) (or one int for a square) of the Gabor wavelet
(k^2 / sigma^2) exp(-k^2 |x|^2 / (2 sigma^2)) (exp(i k.x) - exp(-sigma^2 / 2)), centred on
(width // 2, height // 2): its real part when even, its imaginary part otherwise. The wave
vector k has length |frequency| radians per pixel and points at angle (radians, from +x toward
+y, that is toward growing rows); sigma is the envelope's width relative to the wavelength
(sigma 0 gives NaN).)");
    // The default dtype is a Python object built once, when the module is loaded, so numpy must be
    // importable by then.
    m.def("conv_kernel_from_text", &KernelFromText, py::arg("text"),
          py::arg("dtype") = py::dtype::of<float>(),
          R"(conv_kernel_from_text(text, dtype=numpy.float32) -> (numpy.ndarray, (int, int))

A convolution kernel from text: rows separated by ';', numbers by blanks or tabs, each read as
a double ('1 2 1; 2 4 2; 1 2 1'). Returns the (rows, columns) array of coefficients, float32 or
int32 (truncated toward zero), and the anchor (columns // 2, rows // 2) as (x, y). A line break
is not a separator. ValueError when the rows hold different numbers of values.)");
}

}  // namespace kivpy
