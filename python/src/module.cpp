// The kivlib extension module and the argument helpers of its functions.
#include <Python.h>
#include <kiv/cpu.h>

#include <climits>

#include "bindings.h"

namespace kivpy {

// Returns the path as the bytes handed to the library. The function name only prefixes the error
// messages, as in the other helpers here.
std::string FileName(py::handle path, const char* function) {
    py::object encoded;
    try {
        encoded = py::module_::import("os").attr("fsencode")(path);
    } catch (py::error_already_set& e) {
        // Only a wrong argument type is reworded. Other errors, such as a failed encoding or an
        // exception from the object's __fspath__, reach the caller unchanged.
        if (!e.matches(PyExc_TypeError)) throw;
        throw py::type_error(std::string(function) +
                             ": the path must be str, bytes or os.PathLike");
    }
    std::string name = encoded.cast<std::string>();
    // The name is later passed on through c_str(), which would end at the NUL: "a\0b" would open
    // the file "a".
    if (name.find('\0') != std::string::npos) {
        throw py::value_error(std::string(function) + ": the path holds a NUL byte");
    }
    if (name.empty()) throw py::value_error(std::string(function) + ": the path is empty");
    // The limit counts encoded bytes, not characters: 130 letters of two bytes each make 260 and
    // are refused.
    if (name.size() > 259) {
        throw py::value_error(std::string(function) +
                              ": the path is longer than 259 bytes, the longest the library opens");
    }
    return name;
}

// Takes anything with __index__, so numpy integers pass and True counts as 1. Floats are refused
// even when whole, such as 2.0.
int IntArgument(py::handle value, const char* function, const char* name) {
    if (PyFloat_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
        throw py::type_error(
            std::string(function) + ": " + name + " must be an int, not " +
            py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>());
    }
    // PyNumber_Index returns a new reference, which steal takes over without another increment; it
    // is null when __index__ raised, and that exception is passed on.
    const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) throw py::error_already_set();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    // overflow has to be tested as well as v: for 2**70 the call returns -1, which lies inside the
    // int range. 3000000000 fits a long long and is caught by INT_MAX.
    if (overflow != 0 || v < INT_MIN || v > INT_MAX) {
        throw py::value_error(std::string(function) + ": " + name +
                              " is outside the range of a 32-bit int");
    }
    return static_cast<int>(v);
}

// Returns (height, width), the order of a numpy shape; a single int n means n x n.
std::pair<int, int> ShapeArgument(py::handle shape, const char* function, const char* name) {
    int h, w;
    if (PyIndex_Check(shape.ptr()) && !PyFloat_Check(shape.ptr())) {
        h = w = IntArgument(shape, function, name);
    } else {
        // The sequence test comes first because len throws its own error for objects without a
        // length. A two-character str gets through here, but IntArgument refuses its items.
        if (!py::isinstance<py::sequence>(shape) || py::len(shape) != 2) {
            throw py::type_error(std::string(function) + ": " + name +
                                 " must be (height, width) or one int");
        }
        const py::sequence s = py::reinterpret_borrow<py::sequence>(shape);
        h = IntArgument(s[0], function, name);
        w = IntArgument(s[1], function, name);
    }
    // Only the lower bound is checked. Each side may be as large as INT_MAX, so h * w need not fit
    // an int: 65536 x 65536 is already 2^32.
    if (h < 1 || w < 1) {
        throw py::value_error(std::string(function) + ": " + name +
                              " must be at least 1 x 1, not " + std::to_string(h) + " x " +
                              std::to_string(w));
    }
    return {h, w};
}

// Maps both spellings to the codes 0, 1 and 2. Names must match exactly, so 'Linear' is refused.
int InterpolationArgument(py::handle value, const char* function) {
    if (py::isinstance<py::str>(value)) {
        const std::string name = value.cast<std::string>();
        if (name == "nearest") return 0;
        if (name == "linear") return 1;
        if (name == "cubic") return 2;
    } else if (PyIndex_Check(value.ptr()) && !PyFloat_Check(value.ptr())) {
        const int code = IntArgument(value, function, "interpolation");
        // A code outside 0 to 2 does not return; it falls through to the ValueError at the end, as
        // an unknown name does.
        if (code >= 0 && code <= 2) return code;
    } else {
        throw py::type_error(std::string(function) + ": interpolation must be a str or an int");
    }
    throw py::value_error(std::string(function) +
                          ": interpolation must be 'nearest', 'linear' or 'cubic' (0, 1, 2), not " +
                          py::repr(value).cast<std::string>());
}

// The order is (x, y), the reverse of ShapeArgument's (height, width).
std::pair<float, float> PointArgument(py::handle point, const char* function, const char* name) {
    // A str such as "12" is also a sequence of length 2, so it is excluded by name.
    if (!py::isinstance<py::sequence>(point) || py::isinstance<py::str>(point) ||
        py::len(point) != 2) {
        throw py::type_error(std::string(function) + ": " + name + " must be a pair (x, y)");
    }
    const py::sequence s = py::reinterpret_borrow<py::sequence>(point);
    const double x = PyFloat_AsDouble(py::object(s[0]).ptr());
    // -1.0 is both a valid coordinate and the error return of PyFloat_AsDouble; only a pending
    // Python exception tells them apart.
    if (x == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    const double y = PyFloat_AsDouble(py::object(s[1]).ptr());
    if (y == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    // Narrowing to float rounds large coordinates: 16777217 becomes 16777216. NaN and infinities
    // pass through unchecked.
    return {static_cast<float>(x), static_cast<float>(y)};
}

}  // namespace kivpy

namespace py = pybind11;

PYBIND11_MODULE(_kivlib, m) {
    // Each docstring opens with its function's signature in Python's own terms.
    py::options options;
    // The setting lasts as long as options lives, to the end of this function, so it also covers
    // the functions that the Bind calls below register.
    options.disable_function_signatures();
    m.doc() = "KivLib's image operations over numpy arrays (the compiled part of kivlib).";
    m.attr("__version__") = KIVLIB_VERSION;
    m.def(
        "cpu_path", []() { return std::string(kivCpuPathName(kivCpuPath())); },
        R"(cpu_path() -> str

The processor path of the library's vector kernels in use: "scalar", "sse2" or "avx2".
The best one the processor has, unless the environment variable KIV_CPU asks for another
before the library's first call.)");
    m.def(
        "_layout",
        [](py::handle array) {
            const kivpy::ArrayView v = kivpy::ViewOf(array, "_layout");
            // ViewOf keeps the object it reads from in v.array: if that is the very argument, no
            // copy was made. The test is identity, not equality of contents.
            return py::make_tuple(v.array.is(array), v.step);
        },
        py::arg("array"),
        R"(_layout(array) -> (bool, int)

How the functions read an image argument: in place (True) or through one copy (False), and
the row step in bytes the library sees.)");
    // The lambda takes a plain handle so that IntArgument decides what counts as an int, and its
    // errors name set_num_threads and n.
    m.def(
        "set_num_threads",
        [](py::handle n) { kivSetNumThreads(kivpy::IntArgument(n, "set_num_threads", "n")); },
        py::arg("n"),
        R"(set_num_threads(n) -> None

The threads of the library's heavy operations (conversions, arithmetic, transforms, labelling,
colour, remapping, warping), for the whole process: n >= 1 threads, the caller's included;
n <= 0 every processor the process may run on. The default is the environment variable
KIV_THREADS, or 1. Results are the same bytes with any count. Python threads calling the
library at once share one pool of the library's threads.)");
    m.def(
        "get_num_threads", []() { return kivGetNumThreads(); },
        R"(get_num_threads() -> int

The library's thread count in effect (after set_num_threads(0), the number of processors).)");
    kivpy::BindImages(m);
    kivpy::BindArith(m);
    kivpy::BindFreq(m);
    kivpy::BindAnalysis(m);
    kivpy::BindGeometry(m);
}
