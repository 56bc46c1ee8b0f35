// numpy arrays and library images: arguments read in place, results handed over without a copy.
//
// An argument array whose rows lie in one block at a positive step, with its elements in storage
// order, is given to the library as it is: the image object's header points at the array's
// memory and its body carries a negative count, so that the library never shares it (an
// assignment from it copies) and never frees the memory. Any other array is copied once into
// that layout. A result keeps the library's body: the array's base is a capsule holding an image
// object, and the array's row stride is the image's row step.
#ifndef KIVLIB_ARRAYS_H
#define KIVLIB_ARRAYS_H

#include <kiv/image.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>

namespace kivpy {

namespace py = pybind11;

typedef CKivImgTempl<unsigned char, 8> ByteImage;
typedef CKivImgTempl<int, -2147483616> IntImage;
typedef CKivImgTempl<float, 32> FloatImage;

// Stands beside the depth codes for complex64 (two float channels) in lists of allowed dtypes.
constexpr int kComplexDepth = 1;

// The element type of a dtype among the six, or TypeError naming what the function takes.
eIplBase_Type TypeOfDtype(const py::dtype& dtype, const char* function);
// The dtype of a depth code.
py::dtype DtypeOfDepth(int depth);
// The dtype of a dtype-like argument (np.float32, "uint8", a dtype); TypeError otherwise.
py::dtype ToDtype(py::handle dtypeLike);

// An argument as the library will read it.
struct ArrayView {
    py::array array;  // the array whose memory is read: the argument or its one copy
    char* data = nullptr;
    int width = 0;
    int height = 0;
    int channels = 0;
    int depth = 0;
    int step = 0;
    bool complex = false;  // a complex64 array, read as two float channels
    int ndim = 0;          // of the argument: 2 or 3
};

// Checks and lays out an image argument: a 2-D (H, W) or 3-D (H, W, C) array of one of the six
// dtypes, or a 2-D complex64 array. Raises TypeError for other objects and dtypes, ValueError
// for other shapes, empty arrays and sizes past the library's int sizes. Copies only when the
// layout cannot be read in place.
ArrayView ViewOf(py::handle object, const char* function, const char* name = "array");

// Raises unless the view's dtype is one of those allowed (TypeError) and its channel count is
// `channels` (ValueError; 0 allows any).
void Require(const ArrayView& v, std::initializer_list<int> depths, int channels,
             const char* function, const char* name = "array");

// A library image object over an argument's memory (see the top of this file). Image is one of
// the typed images or CKivImgBase itself.
template <class Image>
class Borrowed : public Image {
public:
    explicit Borrowed(const ArrayView& v);
    ~Borrowed() override;
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;

private:
    void Over(const ArrayView& v);
};

template <>
Borrowed<CKivImgBase>::Borrowed(const ArrayView& v);

extern template class Borrowed<CKivImgBase>;
extern template class Borrowed<ByteImage>;
extern template class Borrowed<IntImage>;
extern template class Borrowed<FloatImage>;

// A result as an array that takes over the image's body (the image is left empty, so the
// array's is the body's only reference unless another object shares it). A one-channel image
// gives (H, W) unless keep3d, more channels (H, W, C); asComplex gives a two-channel float
// image as (H, W) complex64. An empty image raises ValueError with `refusal`.
py::array ToArray(CKivImgBase& image, const std::string& refusal, bool asComplex = false,
                  bool keep3d = false);

// The library's image size limit as a ValueError: rows of `bytes` times `rows` past an int.
void CheckFits(long long width, long long height, long long channels, int elementSize,
               const char* function);

}  // namespace kivpy

#endif  // KIVLIB_ARRAYS_H
