// Regions of interest, border modes, colour model, fills, attachment and kernel views.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "core/core_internal.h"
#include "image/image_internal.h"

namespace {

// Checks how an image's header reacts to regions of interest, border and colour settings, fills,
// attached headers and kernel views. Images share a reference-counted body, and much of what is
// tested is whether a call first makes that body private or changes it for its other holders too.
// Probe exposes the body pointer and its count, so the tests can tell the two cases apart.
class Probe : public CKivImgBase {
public:
    using CKivImgBase::CKivImgBase;
    int Count() const { return body->refCount; }
    const tIplBaseData* Body() const { return body; }
};

void ExpectROI(const IplROI& r, int coi, int x, int y, int w, int h) {
    EXPECT_EQ(r.coi, coi);
    EXPECT_EQ(r.xOffset, x);
    EXPECT_EQ(r.yOffset, y);
    EXPECT_EQ(r.width, w);
    EXPECT_EQ(r.height, h);
}

// The origin is clamped to zero and the size loses what was cut off: x -3 with width 10 becomes x
// 0, width 7. A region wholly outside is not reduced to a zero size; x 25 in an image 20 wide
// gives width 20 - 25 = -5, so callers have to expect negative sizes.
TEST(ROI, SafeROIClipsToTheImage) {
    const struct {
        int x, y, w, h;
        int wantX, wantY, wantW, wantH;
    } cases[] = {
        {-3, 2, 10, 100, 0, 2, 7, 48},
        {25, 0, 10, 10, 25, 0, -5, 10},
        {0, 0, 20, 50, 0, 0, 20, 50},
        {5, 45, 100, 100, 5, 45, 15, 5},
        {-30, -60, 5, 5, 0, 0, -25, -55},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        Probe image(20, 50, 1, eIpl8u);
        image.SetSafeROI(c.x, c.y, c.w, c.h, 3);
        ExpectROI(image.GetROI(), 3, c.wantX, c.wantY, c.wantW, c.wantH);
    }
}

TEST(ROI, AccessorsWithAndWithoutARecord) {
    Probe image(20, 50, 3, eIpl8u);
    // Without a record the rectangle is the whole image and the channel reads -1, which differs
    // from the 0 a record may hold.
    ExpectROI(image.GetROI(), -1, 0, 0, 20, 50);
    EXPECT_FALSE(image.HasROI());
    EXPECT_EQ(image.roiXOffset(), 0);
    EXPECT_EQ(image.roiWidth(), 20);
    EXPECT_EQ(image.roiHeight(), 50);
    EXPECT_EQ(image.roiBufferConst(), image.GetBufferConst());
    IplROI r = {2, 2, 1, 4, 2};
    image.SetROI(r);
    EXPECT_TRUE(image.HasROI());
    ExpectROI(image.GetROI(), 2, 2, 1, 4, 2);
    EXPECT_EQ(image.roiXOffset(), 2);
    EXPECT_EQ(image.roiYOffset(), 1);
    EXPECT_EQ(image.roiWidth(), 4);
    EXPECT_EQ(image.roiHeight(), 2);
    // One row down and 2 pixels of 3 one-byte channels across, hence 6; the record's channel does
    // not move the address.
    EXPECT_EQ(image.roiBufferConst(), image.GetBufferConst() + image.GetWidthStep() + 6);
    EXPECT_EQ(image.roiBuffer(), image.GetBuffer() + image.GetWidthStep() + 6);
    // The record is reused.
    const IplROI* record = image.GetIplImageConst()->roi;
    image.SetROI(0, 0, 1, 1, 0);
    EXPECT_EQ(image.GetIplImageConst()->roi, record);
    // Setting the image's own record again is harmless.
    image.SetROI(*image.GetIplImageConst()->roi);
    ExpectROI(image.GetROI(), 0, 0, 0, 1, 1);
}

TEST(ROI, OriginByChannelsAndDepth) {
    const struct {
        eIplBase_Type type;
        int channels;
    } cases[] = {{eIpl8u, 1}, {eIpl8u, 3}, {eIpl16s, 2}, {eIpl32f, 1}, {eIpl32s, 4},
                 {eIpl32fPacked, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.type << std::dec << " x" << c.channels);
        Probe image(10, 6, c.channels, c.type);
        image.SetROI(3, 2, 4, 2, 0);
        const int element = image.GetSizeofPixel();
        // GetSizeofPixel counts one channel element here; for eIpl16s with 2 channels the offset
        // within the row is 3 * 2 * 2 = 12 bytes.
        EXPECT_EQ(image.roiBufferConst(),
                  image.GetBufferConst() + 2 * image.GetWidthStep() + 3 * c.channels * element);
    }
}

// Coordinates stay relative to the image after a region is set, and the region's far edges are
// excluded: 10 + 20 = 30 is out, 29 is in. The form with three arguments also checks the channel,
// so 1 and -1 fail on this one-channel image.
TEST(ROI, IsInRangeUsesImageCoordinates) {
    Probe image(40, 40, 1, eIpl8u);
    EXPECT_TRUE(image.IsInRange(39, 39));
    EXPECT_FALSE(image.IsInRange(40, 0));
    EXPECT_FALSE(image.IsInRange(-1, 0));
    image.SetROI(10, 10, 20, 20, 0);
    const struct {
        int x, y, c;
        bool in2, in3;
    } cases[] = {
        {25, 15, 0, true, true},   {25, 15, 1, true, false}, {30, 15, 0, false, false},
        {9, 15, 0, false, false},  {10, 10, 0, true, true},  {29, 29, -1, true, false},
        {15, 30, 0, false, false}, {15, 9, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.c);
        EXPECT_EQ(image.IsInRange(c.x, c.y), c.in2);
        EXPECT_EQ(image.IsInRange(c.x, c.y, c.c), c.in3);
    }
}

TEST(ROI, SetROICopiesOnWriteButRemoveROIActsOnTheSharedBody) {
    Probe a(8, 8, 1, eIpl8u);
    Probe b(a);
    b.SetROI(1, 1, 2, 2, 0);
    EXPECT_NE(a.Body(), b.Body());
    EXPECT_FALSE(a.HasROI());
    EXPECT_TRUE(b.HasROI());

    Probe c(b);
    c.RemoveROI();
    EXPECT_EQ(c.Body(), b.Body());
    EXPECT_FALSE(b.HasROI());  // seen by every holder

    Probe d(b);
    // AttachROI takes over the record and works on the shared body, so b sees height 4 without a
    // copy being made.
    d.AttachROI(kivCreateROI(0, 1, 2, 3, 4));
    EXPECT_TRUE(b.HasROI());
    EXPECT_EQ(b.roiHeight(), 4);
    d.AttachROI(kivCreateROI(0, 0, 0, 1, 1));  // replaces (and frees) the old record
    EXPECT_EQ(b.roiHeight(), 1);
    IplROI* own = const_cast<IplROI*>(b.GetIplImageConst()->roi);
    // Freeing the old record before storing the new one would leave a dangling pointer here, so
    // the same address must be recognised.
    d.AttachROI(own);  // the record it already owns stays
    EXPECT_EQ(b.GetIplImageConst()->roi, own);
    IplROI* taken = c.DetachROI();
    ASSERT_EQ(taken, own);
    EXPECT_FALSE(b.HasROI());
    EXPECT_EQ(c.DetachROI(), nullptr);
    // A detached record belongs to the caller, so no image will free it.
    kivDeleteROI(taken);
}

TEST(ROI, ConversionCarriesTheROIIntoCopies) {
    Probe a(8, 8, 1, eIpl8u);
    a.SetROI(1, 2, 3, 4, 0);
    Probe f(eIpl32f);
    // The types differ, so this assignment converts the pixels into a new body, and the region
    // must come along.
    f = a;
    ExpectROI(f.GetROI(), 0, 1, 2, 3, 4);
}

TEST(EmptyObject, HeaderChangesDoNothing) {
    Probe empty(eIpl8u);
    const IplImage before = *empty.GetIplImageConst();
    empty.SetROI(1, 1, 1, 1, 0);
    empty.SetSafeROI(0, 0, 1, 1, 0);
    empty.AttachROI(kivCreateROI(0, 0, 0, 1, 1));  // freed, not leaked
    empty.SetBorderMode(1, 15, 3);
    empty.SetColorModel("ABCD", "EFGH");
    empty.Assign(5);
    empty.Assign(2.5f);
    empty.RemoveROI();
    EXPECT_EQ(empty.DetachROI(), nullptr);
    EXPECT_EQ(empty.Detach(), nullptr);
    EXPECT_EQ(std::memcmp(&before, empty.GetIplImageConst(), sizeof(IplImage)), 0);
    // Empty objects point at this one body, so a stray write through one of them would show up in
    // the others as well.
    const IplImage* zero = kivEmptyBody()->image;
    for (size_t i = 0; i < sizeof(IplImage); ++i) {
        ASSERT_EQ(reinterpret_cast<const char*>(zero)[i], 0);
    }
    EXPECT_EQ(empty.Body(), kivEmptyBody());
}

TEST(Header, BorderModeIsSharedColorModelIsPrivate) {
    Probe a(4, 4, 3, eIpl8u);
    Probe b(a);
    // The second argument is a bit mask of sides: 12 = 4 + 8 picks entries 2 and 3. Entry 0 is not
    // selected, so its constant stays 0 although 9 is passed.
    b.SetBorderMode(2, 12, 9);
    EXPECT_EQ(a.Body(), b.Body());
    EXPECT_EQ(a.GetIplImageConst()->BorderMode[2], 2);
    EXPECT_EQ(a.GetIplImageConst()->BorderMode[3], 2);
    EXPECT_EQ(a.GetIplImageConst()->BorderConst[0], 0);
    b.SetColorModel("HSV", "VSH");
    EXPECT_NE(a.Body(), b.Body());
    EXPECT_EQ(std::string(b.GetIplImageConst()->colorModel, 4), std::string("HSV\0", 4));
    EXPECT_EQ(std::string(a.GetIplImageConst()->colorModel, 4), std::string("RGB\0", 4));
}

template <typename T>
void ExpectFilled(const CKivImgBase& image, T value) {
    const T* p = reinterpret_cast<const T*>(image.GetBufferConst());
    const int n = image.GetBufferSize() / static_cast<int>(sizeof(T));  // padding included
    for (int i = 0; i < n; ++i) ASSERT_EQ(std::memcmp(&p[i], &value, sizeof(T)), 0) << i;
}

TEST(Fill, AssignByElementType) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    {
        Probe u8(10, 3, 1, eIpl8u);
        u8.SetROI(1, 1, 1, 1, 0);  // ignored by fills
        // An integer that does not fit keeps its low bits: 300 - 256 = 44.
        u8.Assign(300);
        ExpectFilled<uint8_t>(u8, 44);
        u8.Assign(2.7f);
        ExpectFilled<uint8_t>(u8, 2);
        // The fraction is cut towards zero first, giving -2, whose low byte is 254.
        u8.Assign(-2.7f);
        ExpectFilled<uint8_t>(u8, 254);
        u8.Assign(0);
        ExpectFilled<uint8_t>(u8, 0);
        u8.Assign(1e20f);  // saturates to the int range: low byte of 0x7FFFFFFF
        ExpectFilled<uint8_t>(u8, 0xFF);
    }
    {
        Probe u16(5, 3, 1, eIpl16u);
        u16.Assign(-1);
        ExpectFilled<uint16_t>(u16, 65535);
        u16.Assign(nan);
        ExpectFilled<uint16_t>(u16, 0);
    }
    {
        Probe s32(3, 3, 2, eIpl32sPacked);
        s32.Assign(-77);
        ExpectFilled<int32_t>(s32, -77);
        s32.Assign(3.9f);
        ExpectFilled<int32_t>(s32, 3);
    }
    for (eIplBase_Type t : {eIpl32f, eIpl32fPacked}) {
        Probe f(3, 3, 1, t);
        f.Assign(3);
        ExpectFilled<float>(f, 3.0f);
        f.Assign(-1.25f);
        ExpectFilled<float>(f, -1.25f);
        // Negative zero loses its sign: the expected bits are all clear, while -0.0f itself has
        // the top bit set. ExpectFilled compares bits, so it can tell the two apart.
        f.Assign(-0.0f);
        ExpectFilled<uint32_t>(f, 0u);
    }
    Probe a(4, 4, 1, eIpl8s);
    Probe b(a);
    b.Assign(-3);
    ExpectFilled<int8_t>(b, -3);
    ExpectFilled<int8_t>(a, 0);  // the fill made b private first
}

TEST(Attachment, AttachAndDetach) {
    char gray[] = "GRAY";
    IplImage* header = kivCreateImageHeader(1, 0, 8, gray, gray, 0, 0, 8, 5, 3, nullptr, nullptr,
                                            nullptr, nullptr);
    kivAllocateImage(header, 1, 7);
    Probe image(eIpl8u);
    // The image takes over the header and its pixels; they come back through Detach and are then
    // freed by the test.
    image.Attach(header);
    EXPECT_EQ(image.Count(), 1);
    EXPECT_EQ(image.GetIplImageConst(), header);
    // Five one-byte pixels are rounded up to the 8-byte alignment, so pixel (2, 2) lies at 2 * 8 +
    // 2 = 18.
    EXPECT_EQ(image.GetWidthStep(), 8);
    EXPECT_EQ(image.GetBufferConst(2, 2), header->imageData + 18);

    Probe shared(image);
    IplImage* back = image.Detach();  // shared: the detached header is a private copy
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back, header);
    EXPECT_EQ(shared.GetIplImageConst(), header);
    EXPECT_EQ(shared.Count(), 1);
    EXPECT_EQ(image.Body(), kivEmptyBody());
    EXPECT_EQ(back->imageData[2 * back->widthStep + 2], 7);
    kivDeallocate(back, KIV_FREE_ALL);

    IplImage* same = shared.Detach();  // private: the very header
    EXPECT_EQ(same, header);
    EXPECT_EQ(shared.Body(), kivEmptyBody());
    kivDeallocate(same, KIV_FREE_ALL);
}

TEST(Attachment, AForeignDepthIsKeptUntilTheNextPrivateCopy) {
    char gray[] = "GRAY";
    IplImage* header = kivCreateImageHeader(1, 0, 16, gray, gray, 0, 0, 4, 3, 2, nullptr, nullptr,
                                            nullptr, nullptr);
    kivAllocateImage(header, 1, 1000);
    Probe image(eIpl8u);
    image.Attach(header);
    EXPECT_EQ(image.GetDepth(), 16);
    Probe other(image);
    other.GetBuffer();  // the private copy takes the object's own type
    EXPECT_EQ(other.GetDepth(), 8);
    // The copy converts with saturation, 1000 to 255; keeping the low byte as Assign does would
    // give 1000 - 768 = 232.
    EXPECT_EQ(static_cast<unsigned char>(other.GetBufferConst()[0]), 255);
    EXPECT_EQ(image.GetDepth(), 16);
}

TEST(KernelView, SizesAnchorsAndValues) {
    const struct {
        int w, h, ax, ay;
    } cases[] = {{5, 3, 2, 1}, {4, 4, 2, 2}, {1, 1, 0, 0}, {8, 7, 4, 3}};
    // The anchor is half the size rounded down: 4 gives 2, 7 gives 3.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        Probe image(c.w, c.h, 1, eIpl32sPacked);
        image.Assign(6);
        // The implicit conversion yields a kernel whose values point into the image's own buffer,
        // so they are valid just as long as that buffer lives. They are read as one run of w * h
        // elements, 15 for 5x3, with no room for row padding.
        IplConvKernel* k = image;
        EXPECT_EQ(k->nCols, c.w);
        EXPECT_EQ(k->nRows, c.h);
        EXPECT_EQ(k->anchorX, c.ax);
        EXPECT_EQ(k->anchorY, c.ay);
        EXPECT_EQ(k->nShiftR, 0);
        EXPECT_EQ(reinterpret_cast<const char*>(k->values), image.GetBufferConst());
        for (int i = 0; i < c.w * c.h; ++i) EXPECT_EQ(k->values[i], 6);

        Probe f(c.w, c.h, 1, eIpl32fPacked);
        f.Assign(0.5f);
        IplConvKernelFP* kf = f;
        EXPECT_EQ(kf->nCols, c.w);
        EXPECT_EQ(kf->anchorY, c.ay);
        for (int i = 0; i < c.w * c.h; ++i) EXPECT_EQ(kf->values[i], 0.5f);
    }
}

}  // namespace
