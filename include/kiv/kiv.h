// KivLib: the whole public interface.
#ifndef KIV_KIV_H
#define KIV_KIV_H

#include <kiv/export.h>
#include <kiv/core.h>
#include <kiv/cpu.h>
#include <kiv/image.h>
#include <kiv/arith.h>
#include <kiv/freq.h>
#include <kiv/analysis.h>
#include <kiv/support.h>
#include <kiv/geometry.h>
#include <kiv/numeric.h>

#endif  // KIV_KIV_H
