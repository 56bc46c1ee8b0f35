// The C++ calls that the Python benchmarks time beside the module's: the same library calls on
// library images holding the same pixels, with the GIL released as the module releases it.
#include <kiv/analysis.h>
#include <kiv/freq.h>
#include <kiv/geometry.h>
#include <kiv/image.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <chrono>
#include <cstring>

namespace py = pybind11;

namespace {

// Times single library calls for comparison with the same work done through the Python module.
// Numpy pixels are copied into library images in the constructors, with the GIL held, so that
// copying stays out of the figures. Each timed function then releases the GIL, starts a steady
// clock and hands back elapsed seconds, dropping the image it made.
typedef CKivImgTempl<unsigned char, 8> ByteImage;
typedef CKivImgTempl<float, 32> FloatImage;
typedef CKivImgTempl<int, -2147483616> IntImage;

// A library image holding a copy of a C-contiguous (H, W) array.
template <class Image, class T>
Image Copy(py::array_t<T, py::array::c_style | py::array::forcecast> a) {
    // Checked first, because shape(1) below needs a second axis.
    if (a.ndim() != 2) throw py::value_error("an (H, W) array");
    const int h = static_cast<int>(a.shape(0)), w = static_cast<int>(a.shape(1));
    Image image(w, h, 1);
    for (int y = 0; y < h; ++y) {
        // Rows are copied one at a time since the image may pad its rows, while the array's rows
        // are packed.
        std::memcpy(image.GetBuffer(0, y), a.data(y, 0), sizeof(T) * static_cast<size_t>(w));
    }
    return image;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// n conversions of a 1 x 1 8-bit image into a new float image, in seconds.
double Convert1x1(int n) {
    py::gil_scoped_release unlocked;
    const ByteImage source(1, 1, 1);
    const auto start = std::chrono::steady_clock::now();
    // Each pass also constructs and destroys the result image, so the figure covers its set-up and
    // release as well as the conversion.
    for (int i = 0; i < n; ++i) {
        CKivImgBase result(eIpl32f);
        result.AssignCopy(source);
    }
    return Seconds(start);
}

class Floats {
public:
    explicit Floats(py::array_t<float> a) : image(Copy<FloatImage, float>(a)) {}
    double Fft(int width, int height) const {
        py::gil_scoped_release unlocked;
        const auto start = std::chrono::steady_clock::now();
        const FloatImage spectrum = FFT(image, width, height);
        // The return value is computed before spectrum is destroyed, so freeing it is not timed.
        return Seconds(start);
    }

private:
    FloatImage image;
};

class Bytes {
public:
    explicit Bytes(py::array_t<unsigned char> a) : image(Copy<ByteImage, unsigned char>(a)) {}
    double Label(bool cross) const {
        py::gil_scoped_release unlocked;
        const auto start = std::chrono::steady_clock::now();
        IntImage labels;
        Labelling(image, labels, cross);
        return Seconds(start);
    }
    double Warp(py::array_t<float> matrix, int interpolation) const {
        CMatrix<float> M(3, 3);
        M._CopyBeforeWrite();
        // Nine values fill the matrix row by row: i = 5 goes to row 1, column 2.
        for (int i = 0; i < 9; ++i) M.rowPtr[i / 3][i % 3] = matrix.data()[i];
        py::gil_scoped_release unlocked;
        const IplImage* h = image.GetIplImageConst();
        // The halving is done in integers before the cast: a width of 5 gives 2, not 2.5.
        const Tmpl2DPoint<float> centre = {static_cast<float>(h->width / 2),
                                           static_cast<float>(h->height / 2)};
        const auto start = std::chrono::steady_clock::now();
        const ByteImage warped =
            TransferImage(M, image, centre, centre, {h->width, h->height}, interpolation);
        return Seconds(start);
    }

private:
    ByteImage image;
};

}  // namespace

PYBIND11_MODULE(_kivbench, m) {
    m.doc() = "The library's own calls, timed in C++, for the Python benchmarks.";
    m.def("convert_1x1", &Convert1x1, py::arg("n"));
    // The methods take positional arguments, since no names are bound.
    py::class_<Floats>(m, "Floats").def(py::init<py::array_t<float>>()).def("fft", &Floats::Fft);
    py::class_<Bytes>(m, "Bytes")
        .def(py::init<py::array_t<unsigned char>>())
        .def("label", &Bytes::Label)
        .def("warp", &Bytes::Warp);
}
