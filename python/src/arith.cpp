// Pixel arithmetic: divide and power, between arrays and between an array and a number.
#include <Python.h>
#include <kiv/arith.h>

#include "bindings.h"

namespace kivpy {

namespace {

// Runs divide and power through one routine, told apart by a table of three library functions. The
// operand types pick the function: two arrays, a float32 array with a real number, or an integer
// array with an integer. The first array operand fixes the dtype and shape of the result, which is
// allocated beforehand for the library to write into. Operands are examined while the GIL is held;
// the borrowed images and the call follow once it is released.
const std::initializer_list<int> kElementTypes = {KIV_DEPTH_8U,  KIV_DEPTH_8S,  KIV_DEPTH_16U,
                                                  KIV_DEPTH_16S, KIV_DEPTH_32S, KIV_DEPTH_32F};

// The bool of the two number forms says that the number is the left operand, as valueFirst does in
// Apply.
struct Forms {
    const char* name;
    void (*images)(const IplImage*, const IplImage*, IplImage*);
    void (*integer)(const IplImage*, IplImage*, int, bool);
    void (*real)(const IplImage*, IplImage*, float, bool);
};

const Forms kDivide = {"divide", kivDivide, kivDivideS, kivDivideSFP};
const Forms kPower = {"power", kivPow, kivPowS, kivPowSFP};

py::array Apply(const Forms& f, py::handle x, py::handle y) {
    const bool xArray = py::isinstance<py::array>(x), yArray = py::isinstance<py::array>(y);
    if (!xArray && !yArray) {
        throw py::type_error(std::string(f.name) + ": one of the operands must be a numpy array");
    }
    const ArrayView a = ViewOf(xArray ? x : y, f.name, xArray ? "x" : "y");
    // A channel count of 0 accepts any number of channels; complex64 is refused, as the list lacks
    // it.
    Require(a, kElementTypes, 0, f.name, xArray ? "x" : "y");
    CKivImgBase result(static_cast<eIplBase_Type>(a.depth));
    result.Allocate(a.width, a.height, a.channels, false, nullptr, nullptr);
    if (xArray && yArray) {
        const ArrayView b = ViewOf(y, f.name, "y");
        Require(b, kElementTypes, 0, f.name, "y");
        // Comparing depths suffices, because complex64, which shares float32's depth in a view,
        // has been refused by now.
        if (b.depth != a.depth) {
            throw py::type_error(std::string(f.name) + ": x and y must have one dtype, not " +
                                 a.array.dtype().attr("name").cast<std::string>() + " and " +
                                 b.array.dtype().attr("name").cast<std::string>());
        }
        // Views give (H, W) and (H, W, 1) alike one channel, so the two may be mixed; the result
        // then takes the axes of x.
        if (b.width != a.width || b.height != a.height || b.channels != a.channels) {
            throw py::value_error(std::string(f.name) + ": x and y must have one shape, not " +
                                  py::str(a.array.attr("shape")).cast<std::string>() + " and " +
                                  py::str(b.array.attr("shape")).cast<std::string>());
        }
        py::gil_scoped_release unlocked;
        const Borrowed<CKivImgBase> first(a), second(b);
        f.images(first.GetIplImageConst(), second.GetIplImageConst(), result.GetIplImage());
    } else {
        const py::handle number = xArray ? y : x;
        // divide(10, a) has no array in x, so valueFirst is true and each element e gives 10 / e.
        const bool valueFirst = !xArray;
        if (a.depth == KIV_DEPTH_32F) {
            // The import is reached just for objects that are neither floats nor index-like. A
            // Fraction passes as a Real; a Decimal is refused although it converts to float.
            if (!PyFloat_Check(number.ptr()) && !PyIndex_Check(number.ptr()) &&
                !py::isinstance(number, py::module_::import("numbers").attr("Real"))) {
                throw py::type_error(std::string(f.name) + ": the number must be real");
            }
            const double value = PyFloat_AsDouble(number.ptr());
            // -1.0 is also the error result, so a pending exception tells a genuine -1 from a
            // failed conversion, such as an int too large for a double.
            if (value == -1.0 && PyErr_Occurred()) throw py::error_already_set();
            py::gil_scoped_release unlocked;
            const Borrowed<CKivImgBase> source(a);
            f.real(source.GetIplImageConst(), result.GetIplImage(), static_cast<float>(value),
                   valueFirst);
        } else {
            const int value = IntArgument(number, f.name, "the number of an integer array");
            py::gil_scoped_release unlocked;
            const Borrowed<CKivImgBase> source(a);
            f.integer(source.GetIplImageConst(), result.GetIplImage(), value, valueFirst);
        }
    }
    // Keeps the last axis of an (H, W, 1) input, which would otherwise come back as (H, W).
    return ToArray(result, std::string(f.name) + ": the library could not make the result", false,
                   a.ndim == 3);
}

}  // namespace

void BindArith(py::module_& m) {
    m.def(
        "divide", [](py::handle x, py::handle y) { return Apply(kDivide, x, y); }, py::arg("x"),
        py::arg("y"),
        R"(divide(x, y) -> numpy.ndarray

x / y element by element, in a new array of the array operand's dtype and shape. Either operand
may be a number: an int for the integer dtypes, any real number for float32.

Integer dtypes divide in 32-bit arithmetic, truncating toward zero (-7 / 2 = -3), and keep the
low bits of the quotient without saturating (uint8 1000 / 3 stores 77); a zero divisor gives 0.
float32 divides by IEEE rules (1 / 0 = inf, 0 / 0 = nan). Two arrays must share dtype and shape.)");
    m.def(
        "power", [](py::handle x, py::handle y) { return Apply(kPower, x, y); }, py::arg("x"),
        py::arg("y"),
        R"(power(x, y) -> numpy.ndarray

x ** y element by element, in a new array of the array operand's dtype and shape. Either operand
may be a number: an int for the integer dtypes, any real number for float32.

The power is computed in double precision. Integer dtypes truncate it toward zero and keep its
low bits (uint8 20 ** 2 stores 144); a NaN, infinite or out-of-range power stores 0. An array
to the power 2 is squared by multiplication. Two arrays must share dtype and shape.)");
}

}  // namespace kivpy
