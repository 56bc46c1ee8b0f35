// OpenCV's C headers first, then KivLib's.
#include <opencv2/core/core_c.h>
#include <opencv2/core/types_c.h>

#include <kiv/kiv.h>

#include "exchange.h"

namespace {

TEST(OpenCVHeadersFirst, KivHeaderToOpenCV) { opencv_c::KivHeaderToOpenCV(); }
TEST(OpenCVHeadersFirst, OpenCVHeaderToKiv) { opencv_c::OpenCVHeaderToKiv(); }

}  // namespace
