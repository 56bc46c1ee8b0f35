// The module's functions, one file per group, and the argument helpers they share.
#ifndef KIVLIB_BINDINGS_H
#define KIVLIB_BINDINGS_H

#include <pybind11/pybind11.h>

#include <string>
#include <utility>

#include "arrays.h"

namespace kivpy {

void BindImages(py::module_& m);
void BindArith(py::module_& m);
void BindFreq(py::module_& m);
void BindAnalysis(py::module_& m);
void BindGeometry(py::module_& m);

// A path (str, bytes or os.PathLike) as the bytes the library opens. ValueError for a name the
// library cannot take: a NUL byte, or more than 259 bytes.
std::string FileName(py::handle path, const char* function);

// (height, width) from a pair or, for a square, one int: each from 1 to the library's int
// sizes. ValueError otherwise, TypeError for what is not an int.
std::pair<int, int> ShapeArgument(py::handle shape, const char* function, const char* name);

// A Python int in the range of a 32-bit int; TypeError for other types, ValueError outside.
int IntArgument(py::handle value, const char* function, const char* name);

// Interpolation by name ("nearest", "linear", "cubic") or by the library's code (0, 1, 2).
int InterpolationArgument(py::handle value, const char* function);

// A point (x, y) of two numbers.
std::pair<float, float> PointArgument(py::handle point, const char* function, const char* name);

}  // namespace kivpy

#endif  // KIVLIB_BINDINGS_H
