// Pictures and element types: load, save, convert.
#include <kiv/analysis.h>
#include <kiv/image.h>

#include "bindings.h"

namespace kivpy {

namespace {

// The calling thread's reason for its last failed load or save, read right after the call on
// the thread that made it.
struct Failure {
    // A failed call that leaves kivErrorNone here is still a failure: Raise treats that code like
    // an open or write error and raises OSError.
    eKivError code = kivErrorNone;
    std::string message;
    // Zero means no errno is known. Raise then builds OSError from the message alone, and the
    // exception carries no filename.
    int errnum = 0;

    // Both callers copy the reason inside the block that holds the GIL released, before the
    // destructors at its end run, so nothing else on the thread comes between the failed call and
    // this copy.
    static Failure Last() { return {kivLastError(), kivLastErrorMessage(), kivLastErrno()}; }
};

// The name as Python shows paths: str, undecodable bytes escaped as os.fsdecode does.
py::object FileNameObject(const std::string& name) {
    return py::module_::import("os").attr("fsdecode")(py::bytes(name));
}

// OSError with the errno for files that cannot be opened or written (FileNotFoundError,
// PermissionError and the like follow from the errno), MemoryError, ValueError for the rest.
[[noreturn]] void Raise(const Failure& f, const std::string& name, const char* fallback) {
    // The library's own message wins; only an empty one is replaced, for example by: save: cannot
    // write 'a.bmp'.
    const std::string message = f.message.empty() ? fallback + (" '" + name + "'") : f.message;
    if (f.code == kivErrorMemory) {
        PyErr_SetString(PyExc_MemoryError, message.c_str());
        throw py::error_already_set();
    }
    if (f.code == kivErrorOpen || f.code == kivErrorWrite || f.code == kivErrorNone) {
        const py::object oserror = py::module_::import("builtins").attr("OSError");
        // Given an errno as first argument, Python's OSError constructor picks the matching
        // subclass itself: ENOENT yields a FileNotFoundError instance.
        const py::object error =
            f.errnum != 0 ? oserror(f.errnum, message, FileNameObject(name)) : oserror(message);
        // The type is taken from the instance, not from OSError, because the constructor may have
        // returned a subclass.
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
        throw py::error_already_set();
    }
    throw py::value_error(message);
}

// Every Python argument is turned into a C++ value first, with the GIL held; reading and
// converting then run without it, and exceptions and the result array are made after it is held
// again.
py::array Load(py::handle path, py::handle dtype, py::handle color) {
    const std::string name = FileName(path, "load");
    const eIplBase_Type type = TypeOfDtype(ToDtype(dtype), "load");
    // Only real bool objects pass: 0, 1 and other truthy values raise TypeError.
    if (!color.is_none() && !PyBool_Check(color.ptr())) {
        throw py::type_error("load: color must be None, True or False");
    }
    // Apart from -1, which keeps the picture's channels, the value is the channel count itself, so
    // it can be compared with GetCSize below.
    const int wanted = color.is_none() ? -1 : (color.ptr() == Py_True ? 3 : 1);
    CKivImgBase image(type);
    // channels stays true when color is None, since that path accepts any count the reader
    // delivers.
    bool loaded, channels = true;
    Failure failure;
    {
        py::gil_scoped_release unlocked;
        if (wanted < 0) {
            loaded = image.LoadImage("%s", name.c_str());
        } else {
            // A requested channel count goes through a byte image, because ColorToGray and
            // GrayToColor work on 8-bit pixels only; the change to dtype comes last.
            ByteImage picture;
            // The name is an argument of the "%s" format, not the format itself, so a percent sign
            // in a file name is taken literally.
            loaded = picture.LoadImage("%s", name.c_str());
            if (loaded && wanted == 1 && picture.GetCSize() == 3) picture = ColorToGray(picture);
            if (loaded && wanted == 3 && picture.GetCSize() == 1) picture = GrayToColor(picture);
            // Pictures of, say, two or four channels match neither conversion above and end up
            // here as false.
            channels = picture.GetCSize() == wanted;
            if (loaded && channels) image = picture;
        }
        if (!loaded) failure = Failure::Last();
    }
    // loaded is tested before channels, because after a failed load the channel count says nothing
    // about the file.
    if (!loaded) Raise(failure, name, "load: cannot read a picture from");
    if (!channels) {
        throw py::value_error("load: '" + name + "' holds neither one channel nor three");
    }
    return ToArray(image, "load: the picture is empty");
}

void Save(py::handle path, py::handle array) {
    const std::string name = FileName(path, "save");
    const ArrayView v = ViewOf(array, "save");
    if (v.complex) throw py::type_error("save: a complex64 array is not a picture");
    if (v.channels != 1 && v.channels != 3) {
        throw py::value_error("save: a picture has 1 channel (grey) or 3 (blue, green, red), not " +
                              std::to_string(v.channels));
    }
    bool saved;
    Failure failure;
    {
        // No Python object may be touched until this block ends. v is declared outside it, so the
        // array it holds stays alive during the save and is let go with the GIL held.
        py::gil_scoped_release unlocked;
        const Borrowed<CKivImgBase> image(v);
        saved = image.SaveImage("%s", name.c_str());
        if (!saved) failure = Failure::Last();
    }
    if (!saved) Raise(failure, name, "save: cannot write");
}

py::array Convert(py::handle array, py::handle dtype) {
    const ArrayView v = ViewOf(array, "convert");
    if (v.complex) throw py::type_error("convert: complex64 arrays have no conversion");
    const eIplBase_Type type = TypeOfDtype(ToDtype(dtype), "convert");
    CKivImgBase result(type);
    {
        py::gil_scoped_release unlocked;
        const Borrowed<CKivImgBase> source(v);
        result.AssignCopy(source);
    }
    // The last argument tells whether the input had three axes. One channel alone cannot
    // distinguish (H, W, 1) from (H, W), and the result has to keep the input's shape.
    return ToArray(result, "convert: the library could not convert the image", false, v.ndim == 3);
}

}  // namespace

void BindImages(py::module_& m) {
    // The default dtype object is made once, when the module is imported, and serves every call
    // that leaves dtype out.
    m.def("load", &Load, py::arg("path"), py::arg("dtype") = py::dtype::of<uint8_t>(),
          py::arg("color") = py::none(),
          R"(load(path, dtype=numpy.uint8, color=None) -> numpy.ndarray

Loads a picture (Windows bitmap, JPEG, Sun raster, PBM/PGM/PPM, TIFF; the reader is chosen by
the file's first bytes) into an array of dtype, one of uint8, int8, uint16, int16, int32 and
float32. Pixels are converted from the picture's bytes: floats get the exact values 0 ... 255.

color=None keeps the picture's channels: (H, W) for grey, (H, W, 3) for colour, in the order
blue, green, red. color=True gives three channels (a grey picture repeated in each), False one
(a colour picture's grey: the mean of its three bytes, rounded down).

Raises the library's reason for a failed load: OSError with its errno when the file cannot be
opened (FileNotFoundError, PermissionError, ...), MemoryError, and ValueError for the rest (no
format recognises the file, a malformed header, a picture larger than the file can hold, data
cut short or damaged). ValueError also for a path the library cannot open (a NUL byte, more
than 259 bytes), TypeError for another dtype.)");
    m.def("save", &Save, py::arg("path"), py::arg("array"),
          R"(save(path, array) -> None

Saves an (H, W) grey or (H, W, 3) blue-green-red array as a picture whose format the name's
extension chooses (bmp, dib, jpeg, jpg, jpe, sr, ras, pbm, pgm, ppm, tiff, tif). Arrays of
other dtypes than uint8 are converted to bytes first: add 0.5, saturate to 0 ... 255, truncate.
A file that exists is replaced only by a complete new one.

Raises the library's reason for a failed save: OSError with its errno when the file cannot be
created or written, MemoryError, and ValueError for the rest (no format lists the extension,
the format does not take the picture). ValueError also for a channel count other than 1 and
3, TypeError for complex64.)");
    m.def("convert", &Convert, py::arg("array"), py::arg("dtype"),
          R"(convert(array, dtype) -> numpy.ndarray

A new array of the same shape with each element converted to dtype by the library's rules:
floats to integers add 0.5, saturate to the destination's range and truncate toward zero (2.5
gives 3, -2.5 gives -2, NaN gives the lower bound); integers saturate; every type to float32
is exact up to float rounding.)");
}

}  // namespace kivpy
