// KivLib's headers first, then OpenCV's C headers.
#include <kiv/kiv.h>

#include <opencv2/core/types_c.h>
#include <opencv2/core/core_c.h>

#include "exchange.h"

namespace {

TEST(KivHeadersFirst, KivHeaderToOpenCV) { opencv_c::KivHeaderToOpenCV(); }
TEST(KivHeadersFirst, OpenCVHeaderToKiv) { opencv_c::OpenCVHeaderToKiv(); }

}  // namespace
