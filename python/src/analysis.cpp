// Labelling and colour conversion.
#include <kiv/analysis.h>

#include "bindings.h"

namespace kivpy {

namespace {

// Checks a numpy array, runs a library call over its memory and returns the result as a new array.
// Both functions do their argument checks and error reporting with the GIL held, and release it in
// an inner block for the borrowed image and the call. The view is declared outside that block, so
// the array outlives the image laid over it. A library refusal shows as an empty result image,
// which ToArray turns into a ValueError.
py::tuple Label(py::handle array, py::handle connectivity) {
    const ArrayView v = ViewOf(array, "label");
    Require(v, {KIV_DEPTH_8U}, 1, "label");
    const int n = IntArgument(connectivity, "label", "connectivity");
    if (n != 4 && n != 8) throw py::value_error("label: connectivity must be 4 or 8");
    IntImage labels;
    int count;
    {
        py::gil_scoped_release unlocked;
        const Borrowed<ByteImage> source(v);
        count = Labelling(source, labels, n == 4);
    }
    // Runs after the block, because building Python objects needs the GIL again.
    return py::make_tuple(ToArray(labels, "label: the library could not label the image"), count);
}

// toGrey decides three things together: the name in messages, the channels required (3 or 1) and
// the library call.
py::array Colour(py::handle array, bool toGrey) {
    const char* function = toGrey ? "color_to_gray" : "gray_to_color";
    const ArrayView v = ViewOf(array, function);
    Require(v, {KIV_DEPTH_8U}, toGrey ? 3 : 1, function);
    ByteImage result;
    {
        py::gil_scoped_release unlocked;
        const Borrowed<ByteImage> source(v);
        result = toGrey ? ColorToGray(source) : GrayToColor(source);
    }
    return ToArray(result, std::string(function) + ": the library refused the channel count");
}

}  // namespace

void BindAnalysis(py::module_& m) {
    m.def("label", &Label, py::arg("array"), py::arg("connectivity") = 8,
          R"(label(array, connectivity=8) -> (numpy.ndarray, int)

Labels the connected regions of non-zero pixels of a uint8 (H, W) array: returns an int32
(H, W) array, 0 at zero pixels and 1, 2, 3, ... numbering the regions in the raster order of
their first pixels, and the number of regions. connectivity 8 joins diagonal neighbours, 4 only
horizontal and vertical ones.)");
    m.def(
        "color_to_gray", [](py::handle a) { return Colour(a, true); }, py::arg("array"),
        R"(color_to_gray(array) -> numpy.ndarray

The uint8 (H, W) grey of a uint8 (H, W, 3) colour array: the mean of each pixel's three bytes,
rounded down, so the order of the channels does not matter.)");
    m.def(
        "gray_to_color", [](py::handle a) { return Colour(a, false); }, py::arg("array"),
        R"(gray_to_color(array) -> numpy.ndarray

A uint8 (H, W, 3) array whose three channels repeat the uint8 (H, W) grey array.)");
}

}  // namespace kivpy
