// Internal interface of the image object subsystem.
#ifndef KIV_SRC_IMAGE_INTERNAL_H
#define KIV_SRC_IMAGE_INTERNAL_H

#include <kiv/image.h>

// The process-wide body that every empty object points to. Never counted or freed.
tIplBaseData* kivEmptyBody();

#endif  // KIV_SRC_IMAGE_INTERNAL_H
