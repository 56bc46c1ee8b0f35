// Warping, remap tables and remapping.
#include <kiv/geometry.h>

#include "bindings.h"

using namespace pybind11::literals;

namespace kivpy {

namespace {

// Warps images by a homography, builds remap tables and samples images through them, each time
// turning Python arguments into library types, calling the library with the interpreter lock
// released and returning numpy arrays. Homography, OriginArgument and Centre prepare the geometry
// for both Warp and TransferTable. Polar and TransferTable end in Table, whose pair of maps is
// what Remap takes as its table argument. Shapes arrive as (height, width) while points and
// library sizes are (x, y), so the order is swapped wherever one becomes the other.
typedef Tmpl2DPoint<float> Point;
// Holds width, then height: the reverse of the (height, width) pairs it is filled from.
typedef Tmpl2DPoint<int> Size;

// A 3 x 3 homography from anything numpy reads as a 3 x 3 array of numbers.
CMatrix<float> Homography(py::handle matrix, const char* function) {
    py::array a;
    try {
        // Nested lists, integers and doubles are all accepted and narrowed to float here.
        a = py::module_::import("numpy").attr("asarray")(matrix, "dtype"_a = "float32");
    } catch (py::error_already_set& e) {
        // Only the two errors that mean "not numbers" are reworded; others, such as a keyboard
        // interrupt or lack of memory, pass through unchanged. A list with rows of unequal length
        // ends here, while a regular 2 x 3 list converts and is refused by the shape test below.
        if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError)) throw;
        throw py::type_error(std::string(function) +
                             ": the matrix must be a 3 x 3 array of numbers");
    }
    // The dimension count is tested first, because asking a 1-D array for shape(1) would raise an
    // index error instead of this message.
    if (a.ndim() != 2 || a.shape(0) != 3 || a.shape(1) != 3) {
        throw py::value_error(std::string(function) + ": the matrix must be 3 x 3, not shape " +
                              py::str(a.attr("shape")).cast<std::string>());
    }
    // The typed array must stay alive while m is in use, as m only points into it. Access through
    // m has no bounds check, so the 3 x 3 test above has to come first.
    const auto values = a.cast<py::array_t<float, py::array::c_style | py::array::forcecast>>();
    const auto m = values.unchecked<2>();
    CMatrix<float> M(3, 3);
    M._CopyBeforeWrite();
    // Row and column keep their places: matrix[0][2], the x shift, lands in rowPtr[0][2].
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) M.rowPtr[r][c] = m(r, c);
    }
    return M;
}

// The centre of a size, as the library's two-argument forms take it: integer halves.
Point Centre(int width, int height) {
    // The division is done on ints before the cast, so a width of 5 gives 2, not 2.5.
    return {static_cast<float>(width / 2), static_cast<float>(height / 2)};
}

// None selects the fallback, which the caller works out from the size that suits this origin.
Point OriginArgument(py::handle origin, Point fallback, const char* function, const char* name) {
    if (origin.is_none()) return fallback;
    const std::pair<float, float> p = PointArgument(origin, function, name);
    return {p.first, p.second};
}

// Takes the table by non-const reference because ToArray moves the body out of each map, leaving
// the table empty. If either map is empty the call raises ValueError and no half table is
// returned.
py::tuple Table(CRemapLUT& table, const char* function) {
    const std::string refusal = std::string(function) + ": the library could not make the table";
    return py::make_tuple(ToArray(table.xMap, refusal), ToArray(table.yMap, refusal));
}

py::array Warp(py::handle array, py::handle matrix, py::handle interpolation, bool inverse,
               py::handle size, py::handle srcOrigin, py::handle dstOrigin) {
    const ArrayView v = ViewOf(array, "warp");
    Require(v, {KIV_DEPTH_8U}, 1, "warp");
    const CMatrix<float> M = Homography(matrix, "warp");
    const int code = InterpolationArgument(interpolation, "warp");
    std::pair<int, int> hw{v.height, v.width};
    if (!size.is_none()) hw = ShapeArgument(size, "warp", "size");
    // The size is held to the limit for four-byte pixels, the same test as in TransferTable, so
    // both functions accept the same output sizes.
    CheckFits(hw.second, hw.first, 1, 4, "warp");
    // The two defaults come from different sizes, which keeps the picture centred when the output
    // is larger or smaller: with an identity matrix, an array 100 wide and 60 high warped to 200 x
    // 200 has its point (50, 30) land on (100, 100).
    const Point src = OriginArgument(srcOrigin, Centre(v.width, v.height), "warp", "src_origin");
    const Point dst = OriginArgument(dstOrigin, Centre(hw.second, hw.first), "warp", "dst_origin");
    const Size out{hw.second, hw.first};
    ByteImage result;
    {
        py::gil_scoped_release unlocked;
        const Borrowed<ByteImage> source(v);
        // Both calls take the origins in the same order; only the reading of the matrix changes.
        // An x shift of 3 moves the content 3 pixels right going forward, but with inverse set
        // output x reads source x + 3, so the content moves left.
        result = inverse ? TransferImageInv(M, source, src, dst, out, code)
                         : TransferImage(M, source, src, dst, out, code);
    }
    return ToArray(result, "warp: the library refused the warp");
}

void CheckTableSize(int radii, int angles, const char* function) {
    // IntArgument lets zero and negative numbers through, so they are stopped here, before the
    // size is worked out.
    if (radii < 1 || angles < 1) {
        throw py::value_error(std::string(function) + ": n_radii and n_angles must be at least 1");
    }
    // Angles are the columns and radii the rows, hence the swapped order.
    CheckFits(angles, radii, 1, 4, function);
}

// For a log-polar table r0 and dr carry the logarithm of the first radius and the growth ratio.
// With four radii, r0 = 10 and dr = 20 give rows at 10, 15, 20 and 25, the end value 30 being left
// out; in log form 0 and 16 give 1, 2, 4 and 8.
py::tuple Polar(double cx, double cy, double r0, double dr, py::handle radii, py::handle angles,
                bool logPolar) {
    const char* function = logPolar ? "log_polar_table" : "polar_table";
    const int nRadii = IntArgument(radii, function, "n_radii");
    const int nAngles = IntArgument(angles, function, "n_angles");
    CheckTableSize(nRadii, nAngles, function);
    CRemapLUT table;
    {
        py::gil_scoped_release unlocked;
        table = logPolar ? MakeLogPolarTable(cx, cy, r0, dr, nRadii, nAngles)
                         : MakePolarTable(cx, cy, r0, dr, nRadii, nAngles);
    }
    return Table(table, function);
}

py::tuple TransferTable(py::handle matrix, py::handle size, py::handle srcOrigin,
                        py::handle dstOrigin) {
    const CMatrix<float> M = Homography(matrix, "transfer_table");
    const std::pair<int, int> hw = ShapeArgument(size, "transfer_table", "size");
    CheckFits(hw.second, hw.first, 1, 4, "transfer_table");
    // No source image is known here, so both origins default to the centre of the table. To match
    // warp on an array of another size, src_origin has to be given: (50, 30) for an array 100 wide
    // and 60 high.
    const Point centre = Centre(hw.second, hw.first);
    const Point src = OriginArgument(srcOrigin, centre, "transfer_table", "src_origin");
    const Point dst = OriginArgument(dstOrigin, centre, "transfer_table", "dst_origin");
    CRemapLUT table;
    {
        py::gil_scoped_release unlocked;
        table = MakeTransferTable(M, src, dst, Size{hw.second, hw.first});
    }
    return Table(table, "transfer_table");
}

py::array Remap(py::handle array, py::handle table, py::handle interpolation) {
    const ArrayView v = ViewOf(array, "remap");
    Require(v, {KIV_DEPTH_8U}, 1, "remap");
    // The type is tested first, since asking an object without a length for one would raise a
    // different error. A two-character string gets past this test and is refused by ViewOf.
    if (!py::isinstance<py::sequence>(table) || py::len(table) != 2) {
        throw py::type_error("remap: the table must be a pair (xmap, ymap) of float32 arrays");
    }
    const py::sequence maps = py::reinterpret_borrow<py::sequence>(table);
    // Named objects keep the two items alive: a sequence may create them on request, and ViewOf
    // takes only a handle.
    const py::object xObject = maps[0], yObject = maps[1];
    const ArrayView x = ViewOf(xObject, "remap", "xmap");
    const ArrayView y = ViewOf(yObject, "remap", "ymap");
    Require(x, {KIV_DEPTH_32F}, 1, "remap", "xmap");
    Require(y, {KIV_DEPTH_32F}, 1, "remap", "ymap");
    // Require alone would let an (H, W, 1) map pass as one channel, so the dimensions are tested
    // too. The maps must match each other but not the image, because the result takes their shape.
    if (x.ndim != 2 || y.ndim != 2 || x.width != y.width || x.height != y.height) {
        throw py::value_error("remap: xmap and ymap must be (H, W) arrays of one shape, not " +
                              py::str(x.array.attr("shape")).cast<std::string>() + " and " +
                              py::str(y.array.attr("shape")).cast<std::string>());
    }
    const int code = InterpolationArgument(interpolation, "remap");
    ByteImage result;
    {
        py::gil_scoped_release unlocked;
        const Borrowed<ByteImage> source(v);
        // All three images borrow memory held by the views v, x and y, which therefore have to
        // outlive this block.
        const Borrowed<FloatImage> xMap(x), yMap(y);
        result = RemapImage(source, xMap, yMap, code);
    }
    return ToArray(result, "remap: the library refused the table");
}

}  // namespace

// Registers the geometry functions with their public argument names and defaults. The default
// "linear" goes through InterpolationArgument just as a caller's value does.
void BindGeometry(py::module_& m) {
    m.def("warp", &Warp, py::arg("array"), py::arg("matrix"), py::arg("interpolation") = "linear",
          py::arg("inverse") = false, py::arg("size") = py::none(), py::kw_only(),
          py::arg("src_origin") = py::none(), py::arg("dst_origin") = py::none(),
          R"(warp(array, matrix, interpolation="linear", inverse=False, size=None, *,
     src_origin=None, dst_origin=None) -> numpy.ndarray

Warps a uint8 (H, W) array by the 3 x 3 homography matrix into a uint8 array of
size=(height, width), the array's own by default. The matrix moves the content forward:
q - dst_origin = matrix (p - src_origin) for a source position p and an output position q, in
homogeneous coordinates (x along a row, y down the rows); with inverse=True it maps output
positions back: p - src_origin = matrix (q - dst_origin). The origins (x, y) default to the
centres of the array and of the output, (W // 2, H // 2).

interpolation: "nearest", "linear" or "cubic" (or 0, 1, 2), rounded half up; output pixels
whose source position falls outside the array are 0.)");
    // The lambda fixes the kind of table, so Python sees two functions with their own argument
    // names over one Polar.
    m.def(
        "polar_table",
        [](double cx, double cy, double r0, double dr, py::handle radii, py::handle angles) {
            return Polar(cx, cy, r0, dr, radii, angles, false);
        },
        py::arg("cx"), py::arg("cy"), py::arg("r0"), py::arg("dr"), py::arg("n_radii"),
        py::arg("n_angles"),
        R"(polar_table(cx, cy, r0, dr, n_radii, n_angles) -> (numpy.ndarray, numpy.ndarray)

A remap table (xmap, ymap), two float32 (n_radii, n_angles) arrays, that unwraps a disc around
(cx, cy): column g is the angle 2 pi g / n_angles from +x toward +y, row h the radius
r0 + h dr / n_radii. Give it to remap.)");
    m.def(
        "log_polar_table",
        [](double cx, double cy, double l0, double q, py::handle radii, py::handle angles) {
            // l0 and q travel in the places of r0 and dr, so their order must match Polar's.
            return Polar(cx, cy, l0, q, radii, angles, true);
        },
        py::arg("cx"), py::arg("cy"), py::arg("l0"), py::arg("q"), py::arg("n_radii"),
        py::arg("n_angles"),
        R"(log_polar_table(cx, cy, l0, q, n_radii, n_angles) -> (numpy.ndarray, numpy.ndarray)

As polar_table with radii growing by the ratio q over the table: row h has radius
exp(l0) q ** (h / n_radii). q must be positive (otherwise the table holds NaN).)");
    m.def("transfer_table", &TransferTable, py::arg("matrix"), py::arg("size"),
          py::arg("src_origin") = py::none(), py::arg("dst_origin") = py::none(),
          R"(transfer_table(matrix, size, src_origin=None, dst_origin=None)
    -> (numpy.ndarray, numpy.ndarray)

The remap table (xmap, ymap) of a 3 x 3 homography, two float32 arrays of size=(height, width):
with dx = j - dst_origin.x, dy = i - dst_origin.y and w = m20 dx + m21 dy + m22, entry [i, j]
is ((m00 dx + m01 dy + m02) / w + src_origin.x, (m10 dx + m11 dy + m12) / w + src_origin.y).
The origins default to the size's centre (width // 2, height // 2). remap of this table equals
warp with inverse=True.)");
    m.def("remap", &Remap, py::arg("array"), py::arg("table"), py::arg("interpolation") = "linear",
          R"(remap(array, table, interpolation="linear") -> numpy.ndarray

Samples a uint8 (H, W) array at the positions of table = (xmap, ymap), two float32 arrays of
one shape, into a uint8 array of that shape: out[i, j] = array at (x = xmap[i, j],
y = ymap[i, j]). interpolation as for warp; positions outside the array, or not finite, give 0.)");
}

}  // namespace kivpy
