// Regions whose element counts do not fit an int: counted in 64 bits, and walked by nothing.
#include <gtest/gtest.h>
#include <kiv/kiv.h>

#include "core/core_internal.h"

TEST(RegionOverflow, CountsAndWalksStayInBounds) {
    CKivImgBase image(4, 3, 2, eIpl32f);
    image.Assign(2.0f);
    CKivImgBase result(4, 3, 2, eIpl32f);
    result.Assign(7.0f);
    image.SetROI(0, 0, 1 << 30, 1, 0);  // 2^31 channel elements in a row
    result.SetROI(0, 0, 1 << 30, 1, 0);
    EXPECT_EQ(image.GetPixelCount(true), 0x7FFFFFFF);
    EXPECT_EQ(image.GetPixelCount(false), 24);

    const tKivPlane plane = kivGetPlane(image.GetIplImageConst(), true);
    EXPECT_EQ(plane.elements, 0);
    EXPECT_EQ(plane.rows, 0);
    EXPECT_EQ(image.roiBufferConst(), image.GetBufferConst());

    kivDivideSFP(image, result, 4.0f, false);
    kivPowSFP(image, result, 2.0f, false);
    kivDivide(image, image, result);
    result.RemoveROI();
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(reinterpret_cast<const float*>(result.GetBufferConst(0, y))[x], 7.0f);
        }
    }
}
