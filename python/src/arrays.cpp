/*
 * Carries pixels between numpy arrays and library images without copying where the layout allows.
 * On the way in, ViewOf checks an array and describes its memory, Require narrows the dtype and
 * channels, and Borrowed lays an image header over that memory without owning it. On the way out,
 * ToArray hands an image's buffer to a numpy array that keeps it alive. An ArrayView must outlive
 * the Borrowed images made from it, because its array reference is what holds the memory.
 */
#include "arrays.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kivpy {

namespace {

const int kComplex = kComplexDepth;

// The depth code of a native dtype among the six, kComplex for complex64, 0 for any other.
int DepthOfDtype(const py::dtype& d) {
    // Kind and size ignore byte order, so a big-endian int32 gets its code here and ViewOf
    // converts the data later.
    const char kind = d.kind();
    const py::ssize_t size = d.itemsize();
    if (kind == 'u' && size == 1) return KIV_DEPTH_8U;
    if (kind == 'i' && size == 1) return KIV_DEPTH_8S;
    if (kind == 'u' && size == 2) return KIV_DEPTH_16U;
    if (kind == 'i' && size == 2) return KIV_DEPTH_16S;
    if (kind == 'i' && size == 4) return KIV_DEPTH_32S;
    if (kind == 'f' && size == 4) return KIV_DEPTH_32F;
    if (kind == 'c' && size == 8) return kComplex;
    return 0;
}

std::string DtypeName(const py::dtype& d) { return d.attr("name").cast<std::string>(); }

const char* NameOfDepth(int depth) {
    switch (depth) {
        case KIV_DEPTH_8U:
            return "uint8";
        case KIV_DEPTH_8S:
            return "int8";
        case KIV_DEPTH_16U:
            return "uint16";
        case KIV_DEPTH_16S:
            return "int16";
        case KIV_DEPTH_32S:
            return "int32";
        case KIV_DEPTH_32F:
            return "float32";
        case kComplex:
            return "complex64";
    }
    return "?";
}

// The shift turns bits into bytes and the mask drops the sign bits: -2147483616 (0x80000020)
// becomes 0xF0000004, then 4. A complex64 element is two 4-byte floats.
int ElementSize(int depth) { return depth == kComplex ? 8 : (depth >> 3) & 0x0FFFFFFF; }

}  // namespace

eIplBase_Type TypeOfDtype(const py::dtype& dtype, const char* function) {
    const int depth = DepthOfDtype(dtype);
    if (depth == 0 || depth == kComplex) {
        throw py::type_error(std::string(function) +
                             ": the dtype must be uint8, int8, uint16, int16, int32 or float32, "
                             "not " +
                             DtypeName(dtype));
    }
    return static_cast<eIplBase_Type>(depth);
}

py::dtype DtypeOfDepth(int depth) {
    switch (depth) {
        case KIV_DEPTH_8U:
            return py::dtype::of<uint8_t>();
        case KIV_DEPTH_8S:
            return py::dtype::of<int8_t>();
        case KIV_DEPTH_16U:
            return py::dtype::of<uint16_t>();
        case KIV_DEPTH_16S:
            return py::dtype::of<int16_t>();
        case KIV_DEPTH_32S:
            return py::dtype::of<int32_t>();
        case KIV_DEPTH_32F:
            return py::dtype::of<float>();
    }
    throw std::logic_error("an image of an unknown depth");
}

py::dtype ToDtype(py::handle dtypeLike) {
    try {
        // Accepts what numpy.dtype() does, such as the string uint8; a Python error here becomes a
        // TypeError that names the object.
        return py::dtype::from_args(py::reinterpret_borrow<py::object>(dtypeLike));
    } catch (py::error_already_set&) {
        throw py::type_error("not a dtype: " + py::repr(dtypeLike).cast<std::string>());
    }
}

void CheckFits(long long width, long long height, long long channels, int elementSize,
               const char* function) {
    // The library counts a row's bytes, rounded up to its alignment (32 at most), and the
    // buffer's bytes in int. Each product below stays within 64 bits.
    bool fits = width <= INT_MAX && height <= INT_MAX && channels <= INT_MAX;
    fits = fits && width * channels <= INT_MAX;
    const long long row = fits ? width * channels * elementSize : 0;
    // With 100 pixels of 3 one-byte channels, a row of 300 bytes counts as 320, so 6710886 rows
    // fit (2147483520 bytes) and one more does not.
    fits = fits && row <= INT_MAX - 32 && (row + 31) / 32 * 32 * height <= INT_MAX;
    if (!fits) {
        throw py::value_error(std::string(function) +
                              ": the image is too large (its buffer would pass 2 GiB)");
    }
}

ArrayView ViewOf(py::handle object, const char* function, const char* name) {
    const std::string where = std::string(function) + ": " + name;
    if (!py::isinstance<py::array>(object)) {
        throw py::type_error(
            where + " must be a numpy array, not " +
            py::str(py::type::handle_of(object).attr("__name__")).cast<std::string>());
    }
    py::array a = py::reinterpret_borrow<py::array>(object);
    ArrayView v;
    v.ndim = static_cast<int>(a.ndim());
    const int depth = DepthOfDtype(a.dtype());
    if (depth == 0) {
        throw py::type_error(where +
                             " must have dtype uint8, int8, uint16, int16, int32, float32 or "
                             "complex64, not " +
                             DtypeName(a.dtype()));
    }
    if (depth == kComplex ? v.ndim != 2 : (v.ndim != 2 && v.ndim != 3)) {
        throw py::value_error(where + " must have shape " +
                              (depth == kComplex ? "(H, W)" : "(H, W) or (H, W, C)") + ", not " +
                              py::str(a.attr("shape")).cast<std::string>());
    }
    const py::ssize_t h = a.shape(0), w = a.shape(1), c = v.ndim == 3 ? a.shape(2) : 1;
    // Zero sizes must go before the stride test below, which divides by h.
    if (h == 0 || w == 0 || c == 0) {
        throw py::value_error(where + " is empty: shape " +
                              py::str(a.attr("shape")).cast<std::string>());
    }
    const int element = ElementSize(depth);
    CheckFits(w, h, depth == kComplex ? 2 : c, depth == kComplex ? 4 : element, function);
    // The codes above say nothing of byte order, so foreign-order values are converted into a
    // native copy.
    if (!a.dtype().attr("isnative").cast<bool>()) {
        a = a.attr("astype")(a.dtype().attr("newbyteorder")("="));
    }
    // In place when rows lie at one positive step and their elements in storage order.
    const bool aligned = (a.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_) != 0;
    // (The stride of an axis of length 1 says nothing.)
    const bool elements = (v.ndim == 2 || c == 1 || a.strides(2) == element) &&
                          (w == 1 || a.strides(1) == static_cast<py::ssize_t>(c) * element);
    const py::ssize_t rowBytes = w * c * element;
    // The lower bound turns away flipped rows (negative stride) and repeated rows (stride 0),
    // while a crop with wider spacing stays in place. The upper bound keeps step times height
    // within an int, which Borrowed relies on for imageSize.
    const bool rows = h == 1 || (a.strides(0) >= rowBytes && a.strides(0) <= INT_MAX / h);
    if (!(aligned && elements && rows)) {
        a = a.attr("copy")("C");  // a fresh block: C order, aligned
    }
    v.array = a;
    // The const is cast away to fit the image header, but the array may be read-only, so nothing
    // should write through this pointer.
    v.data = static_cast<char*>(const_cast<void*>(a.data()));
    v.height = static_cast<int>(h);
    v.width = static_cast<int>(w);
    v.complex = depth == kComplex;
    // Complex values become two float channels, real then imaginary; the complex flag is what
    // still tells them from a two-channel float32 array.
    v.channels = v.complex ? 2 : static_cast<int>(c);
    v.depth = v.complex ? KIV_DEPTH_32F : depth;
    // A single row may carry any stride; the library sees it as a packed row.
    v.step = h == 1 ? static_cast<int>(rowBytes) : static_cast<int>(a.strides(0));
    return v;
}

void Require(const ArrayView& v, std::initializer_list<int> depths, int channels,
             const char* function, const char* name) {
    bool allowed = false;
    std::string names;
    for (int d : depths) {
        // A complex view also carries the float32 depth, so both the depth and the flag must
        // match.
        const int depth = d == kComplex ? KIV_DEPTH_32F : d;
        allowed = allowed || (v.depth == depth && (d == kComplex) == v.complex);
        if (!names.empty()) names += " or ";
        names += NameOfDepth(d);
    }
    if (!allowed) {
        throw py::type_error(std::string(function) + ": " + name + " must have dtype " + names +
                             ", not " + (v.complex ? "complex64" : NameOfDepth(v.depth)));
    }
    // 0 means any count, and complex views are exempt since their two channels come from the
    // dtype.
    if (channels != 0 && !v.complex && v.channels != channels) {
        throw py::value_error(
            std::string(function) + ": " + name + " must have " + std::to_string(channels) +
            (channels == 1 ? " channel" : " channels") + ", not " + std::to_string(v.channels));
    }
}

template <class Image>
void Borrowed<Image>::Over(const ArrayView& v) {
    char model[4], sequence[4];
    // The fields are four bytes without a terminator: GRAY fills one exactly, and the three-letter
    // names are padded with a zero.
    std::memcpy(model, v.channels == 3 ? "RGB\0" : "GRAY", 4);
    std::memcpy(sequence, v.channels == 3 ? "BGR\0" : "GRAY", 4);
    IplImage* header = kivCreateImageHeader(v.channels, 0, v.depth, model, sequence, 0, 0, 4,
                                            v.width, v.height, nullptr, nullptr, nullptr, nullptr);
    header->imageData = v.data;
    // The array's own row spacing replaces the step set for the new header, since a crop may have
    // gaps between its rows.
    header->widthStep = v.step;
    header->imageSize = v.step * v.height;
    try {
        // Once attached, the header goes with the body; if attaching fails, it must be freed here.
        this->Attach(header);
    } catch (...) {
        std::free(header);  // still ours: headers are heap blocks of the C allocator
        throw;
    }
    // A negative count marks a body that is not to be shared, so that no other image keeps a
    // pointer into the array's memory.
    this->body->refCount = -1;
}

// The base class has no fixed pixel type, so it needs the view's depth at construction; the typed
// images below fix theirs, and the caller must have matched it with Require.
template <>
Borrowed<CKivImgBase>::Borrowed(const ArrayView& v)
    : CKivImgBase(static_cast<eIplBase_Type>(v.depth)) {
    Over(v);
}

template <class Image>
Borrowed<Image>::Borrowed(const ArrayView& v) : Image() {
    Over(v);
}

// This runs before the base class destructor, so the pixel pointer is already null when the body
// is freed.
template <class Image>
Borrowed<Image>::~Borrowed() {
    // The memory is the array's: the body goes with its header and row table alone.
    if (this->rowPtr != nullptr) this->body->image->imageData = nullptr;
}

// The template members are defined in this source file, so another image type needs its own line
// here to link.
template class Borrowed<CKivImgBase>;
template class Borrowed<ByteImage>;
template class Borrowed<IntImage>;
template class Borrowed<FloatImage>;

py::array ToArray(CKivImgBase& image, const std::string& refusal, bool asComplex, bool keep3d) {
    if (image.IsEmpty()) throw py::value_error(refusal);
    // The heap copy shares the body and lets the pixels outlive the caller's image; the capsule
    // deletes it when the last array using it goes.
    CKivImgBase* owner = new CKivImgBase(image);
    py::capsule capsule(owner, [](void* p) { delete static_cast<CKivImgBase*>(p); });
    // Emptying the caller's image drops its share, so GetBuffer need not copy for its sake. The
    // caller finds the image empty afterwards.
    image.Allocate(0, 0, 1, false, nullptr, nullptr);
    // The array writes into the body: make it the owner's alone (a copy only when some other
    // object still shares it).
    char* data = owner->GetBuffer();
    const py::ssize_t h = owner->GetYSize(), w = owner->GetXSize(), c = owner->GetCSize();
    const py::ssize_t step = owner->GetWidthStep(), element = owner->GetSizeofPixel();
    // Each complex value spans two float channels, so the pixel stride is 2 x 4 = 8 bytes and the
    // channel axis disappears.
    if (asComplex) {
        return py::array(py::dtype::of<std::complex<float>>(), {h, w}, {step, 2 * element}, data,
                         capsule);
    }
    const py::dtype dtype = DtypeOfDepth(owner->GetDepth());
    if (c == 1 && !keep3d) return py::array(dtype, {h, w}, {step, element}, data, capsule);
    // Strides carry the row padding: a uint8 colour image gets step, 3 and 1, so the array need
    // not be contiguous.
    return py::array(dtype, {h, w, c}, {step, c * element, element}, data, capsule);
}

}  // namespace kivpy
