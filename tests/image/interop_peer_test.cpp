// Headers exchanged with OpenCV's legacy C interface, which reads the same record layout.
#include <gtest/gtest.h>

#include <opencv2/core/hal/interface.h>

#include <cstdint>
#include <cstring>

#include "core/core_internal.h"
#include "image/image_internal.h"
#include "opencv_peer.h"

namespace {

// Passes image headers between KivLib and OpenCV in both directions and checks that each side
// finds the same pixels in them. This reader is the yardstick: it takes a value straight from a
// row by depth code and byte step, counts channel elements rather than pixels, and ignores any
// ROI. One test fills an image, may set a ROI, and compares OpenCV's view with the library's own
// plane. The other starts from an OpenCV header, checks it against Pattern, then converts it to
// float and to its own depth.
double Element(const IplImage* image, int row, int i) {
    const char* p = image->imageData + row * image->widthStep;
    switch (image->depth) {
        case KIV_DEPTH_8U: return reinterpret_cast<const uint8_t*>(p)[i];
        case KIV_DEPTH_8S: return reinterpret_cast<const int8_t*>(p)[i];
        case KIV_DEPTH_16U: return reinterpret_cast<const uint16_t*>(p)[i];
        case KIV_DEPTH_16S: return reinterpret_cast<const int16_t*>(p)[i];
        case KIV_DEPTH_32S: return reinterpret_cast<const int32_t*>(p)[i];
        case KIV_DEPTH_32F: return reinterpret_cast<const float*>(p)[i];
    }
    // A depth code outside the list reads as 0 rather than failing.
    return 0;
}

struct Case {
    eIplBase_Type type;
    int channels;
    bool withROI;
};

TEST(OpenCVExchange, OpenCVReadsKivHeaders) {
    const Case cases[] = {{eIpl8u, 1, false}, {eIpl8u, 1, true}, {eIpl8u, 3, false},
                          {eIpl8u, 3, true},  {eIpl32f, 1, false}, {eIpl32f, 1, true},
                          {eIpl16s, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.type << std::dec << " x" << c.channels
                                        << (c.withROI ? " with ROI" : ""));
        CKivImgBase image(13, 7, c.channels, c.type);
        IplImage* h = image.GetIplImage();
        for (int y = 0; y < 7; ++y)
            for (int i = 0; i < 13 * c.channels; ++i) {
                // Row 2, element 5 gives 31, stored as 31, -31 or 7.75 by depth. Quarters are
                // exact in a float, so the later comparisons need no tolerance.
                const double v = (y * 13 + i) % 120;
                char* p = h->imageData + y * h->widthStep;
                switch (h->depth) {
                    case KIV_DEPTH_8U: reinterpret_cast<uint8_t*>(p)[i] = static_cast<uint8_t>(v); break;
                    case KIV_DEPTH_16S: reinterpret_cast<int16_t*>(p)[i] = static_cast<int16_t>(-v); break;
                    case KIV_DEPTH_32F: reinterpret_cast<float*>(p)[i] = static_cast<float>(v / 4); break;
                }
            }
        // The region is set after the whole image is filled, so a reader that misses the offsets
        // meets other values, not blanks.
        if (c.withROI) image.SetROI(2, 3, 5, 4, 0);
        const PeerView view = ViewWithOpenCV(image.GetIplImageConst());
        ASSERT_TRUE(view.accepted);
        const tKivPlane plane = kivGetPlane(image.GetIplImageConst(), true);
        EXPECT_EQ(view.width, image.roiWidth());
        EXPECT_EQ(view.height, image.roiHeight());
        EXPECT_EQ(view.channels, c.channels);
        // GetSizeofPixel counts the bytes of one channel element, so it matches OpenCV's depth
        // size even with several channels.
        EXPECT_EQ(view.depthBytes, image.GetSizeofPixel());
        EXPECT_EQ(view.step, image.GetWidthStep());
        EXPECT_EQ(view.data, plane.data);
        EXPECT_EQ(view.roiX, image.roiXOffset());
        EXPECT_EQ(view.roiY, image.roiYOffset());
        EXPECT_EQ(view.roiWidth, image.roiWidth());
        EXPECT_EQ(view.roiHeight, image.roiHeight());
        // Must stop here on a mismatch, because the loop below indexes values by these counts.
        ASSERT_EQ(static_cast<int>(view.values.size()), plane.rows * plane.elements);
        // Element knows no ROI, so its offset is added by hand: 2 pixels of 3 channels start at
        // element 6.
        const int x0 = image.roiXOffset() * c.channels;
        for (int y = 0; y < plane.rows; ++y)
            for (int i = 0; i < plane.elements; ++i)
                ASSERT_EQ(view.values[y * plane.elements + i],
                          Element(h, y + image.roiYOffset(), x0 + i));
    }
}

TEST(OpenCVExchange, KivReadsOpenCVHeaders) {
    const struct {
        int cvType;
        int channels;
        eIplBase_Type kivType;
    } cases[] = {{CV_8UC1, 1, eIpl8u}, {CV_8UC3, 3, eIpl8u}, {CV_32FC1, 1, eIpl32f},
                 {CV_16SC2, 2, eIpl16s}, {CV_32SC1, 1, eIpl32s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "OpenCV type " << c.cvType);
        // Rows come first here, while CKivImgBase takes the width first, hence 9, 11 against 11, 9
        // below.
        void* foreign = MakeOpenCVHeader(9, 11, c.cvType);
        const IplImage* h = static_cast<const IplImage*>(foreign);
        EXPECT_EQ(h->nSize, static_cast<int>(sizeof(IplImage)));
        const tKivPlane plane = kivGetPlane(h, false);
        EXPECT_EQ(plane.rows, 9);
        EXPECT_EQ(plane.elements, 11 * c.channels);
        for (int y = 0; y < 9; ++y)
            for (int i = 0; i < plane.elements; ++i) {
                // Unsigned bytes cannot hold a negative pattern value, so 0 is expected there.
                const double want = Pattern(y, i) < 0 && h->depth == KIV_DEPTH_8U ? 0 : Pattern(y, i);
                ASSERT_EQ(Element(h, y, i), want) << y << "," << i;
            }
        // Converting the foreign pixels into a KivLib float image.
        CKivImgBase floats(11, 9, c.channels, eIpl32f);
        // The destination comes first. Values must arrive unscaled, whatever the source depth.
        kivConvert(floats.GetIplImage(), h);
        const IplImage* f = floats.GetIplImageConst();
        for (int y = 0; y < 9; ++y)
            for (int i = 0; i < plane.elements; ++i) ASSERT_EQ(Element(f, y, i), Element(h, y, i));
        // And into a KivLib image of the same depth, whose rows are laid out differently.
        CKivImgBase same(11, 9, c.channels, c.kivType);
        kivConvert(same.GetIplImage(), h);
        for (int y = 0; y < 9; ++y)
            for (int i = 0; i < plane.elements; ++i)
                ASSERT_EQ(Element(same.GetIplImageConst(), y, i), Element(h, y, i));
        // h points at this same header, so the release has to follow the last read through it.
        ReleaseOpenCVHeader(foreign);
    }
}

}  // namespace
