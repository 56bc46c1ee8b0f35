// The image object: sharing, copy-on-write, assignment across types, allocation, release.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/core_internal.h"
#include "image/image_internal.h"

namespace {

// Exposes the protected state the tests inspect.
class Probe : public CKivImgBase {
public:
    using CKivImgBase::CKivImgBase;
    explicit Probe(const CKivImgBase& other) : CKivImgBase(other) {}
    // The body is read without a null check: an object without pixels points at the shared empty
    // body.
    int Count() const { return body->refCount; }
    const tIplBaseData* Body() const { return body; }
    void** Rows() const { return rowPtr; }
    int Channels() const { return channels; }
};

// Takes exactly four bytes, zeros included, because a header tag has no terminator when it is
// full, as with "GRAY".
std::string Four(const char* p) { return std::string(p, 4); }

const eIplBase_Type kAllTypes[] = {eIpl8u,  eIpl8s,  eIpl16u,       eIpl16s,
                                   eIpl32s, eIpl32f, eIpl32fPacked, eIpl32sPacked};

TEST(ImageObject, EmptyObjectsUseTheSharedEmptyBody) {
    for (eIplBase_Type type : kAllTypes) {
        Probe image(type);
        EXPECT_EQ(image.Body(), kivEmptyBody());
        EXPECT_EQ(image.Rows(), nullptr);
        EXPECT_TRUE(image.IsEmpty());
        EXPECT_EQ(image.GetXSize(), 0);
        EXPECT_EQ(image.GetBufferConst(), nullptr);
        // The writable accessor must not give an empty object storage of its own.
        EXPECT_EQ(image.GetBuffer(), nullptr);
        EXPECT_EQ(image.GetType(), type);
        Probe copy(image);
        EXPECT_EQ(copy.Body(), kivEmptyBody());
    }
    // Objects that use the empty body are not counted, so its count is still 0 after the objects
    // and copies above.
    EXPECT_EQ(kivEmptyBody()->refCount, 0);
}

TEST(ImageObject, SizeConstructorGivesZeroFilledImagesOfEveryType) {
    for (eIplBase_Type type : kAllTypes) {
        SCOPED_TRACE(testing::Message() << std::hex << type);
        Probe image(7, 5, 2, type);
        EXPECT_EQ(image.Count(), 1);
        EXPECT_EQ(image.GetXSize(), 7);
        EXPECT_EQ(image.GetYSize(), 5);
        EXPECT_EQ(image.GetCSize(), 2);
        EXPECT_EQ(image.Channels(), 2);
        // The mask clears bit 30 of the type code and keeps the sign bit, so types that differ in
        // bit 30 alone report the same depth.
        EXPECT_EQ(image.GetDepth(), static_cast<int>(static_cast<unsigned>(type) & 0xBFFFFFFFu));
        EXPECT_EQ(image.GetSizeofPixel(), kivElementSize(image.GetDepth()));
        EXPECT_EQ(image.GetBufferSize(), image.GetWidthStep() * 5);
        EXPECT_EQ(image.GetPixelCount(false), 70);
        EXPECT_FALSE(image.IsEmpty());
        for (int y = 0; y < 5; ++y) {
            EXPECT_EQ(image.Rows()[y], image.GetBufferConst() + y * image.GetWidthStep());
        }
        // Runs over whole rows of GetWidthStep() bytes, so any padding must be zero too.
        for (int i = 0; i < image.GetBufferSize(); ++i) ASSERT_EQ(image.GetBufferConst()[i], 0);
    }
}

TEST(ImageObject, NegativeSizesLeaveTheObjectEmpty) {
    Probe a(-1, 5, 1, eIpl8u);
    EXPECT_EQ(a.Body(), kivEmptyBody());
    Probe b(4, 4, 1, eIpl8u);
    b.Allocate(4, -2, 1, true, nullptr, nullptr);
    EXPECT_EQ(b.Body(), kivEmptyBody());
}

TEST(ImageObject, CopyOnWrite) {
    Probe a(16, 4, 1, eIpl8u);
    a.GetBuffer()[5] = 9;
    Probe b(eIpl8u);
    b = a;
    EXPECT_EQ(a.GetBufferConst(), b.GetBufferConst());
    EXPECT_EQ(a.Count(), 2);
    EXPECT_EQ(b.Count(), 2);
    // Asking for a writable pointer is what splits the body, before anything is written. A pointer
    // taken earlier from GetBufferConst on b would still point into the body that a holds.
    char* written = b.GetBuffer();
    EXPECT_NE(written, a.GetBufferConst());
    EXPECT_EQ(a.Count(), 1);
    EXPECT_EQ(b.Count(), 1);
    EXPECT_EQ(written[5], 9);  // the private copy carries the pixels
    written[5] = 1;
    EXPECT_EQ(a.GetBufferConst()[5], 9);
    // A private body is written in place.
    EXPECT_EQ(b.GetBuffer(), written);
    EXPECT_EQ(b.GetBuffer(3, 2), written + 2 * b.GetWidthStep() + 3);
}

TEST(ImageObject, HeaderAccessAlsoCopiesOnWrite) {
    Probe a(4, 4, 3, eIpl16u);
    Probe b(a);
    EXPECT_EQ(a.GetIplImageConst(), b.GetIplImageConst());
    // The cast picks the const conversion, which leaves the body shared; the plain conversion
    // below gives a writable header and so splits it.
    const IplImage* constView = static_cast<const CKivImgBase&>(b);
    EXPECT_EQ(constView, a.GetIplImageConst());
    EXPECT_EQ(b.Count(), 2);
    IplImage* header = b;  // non-const conversion: private first
    EXPECT_NE(header, a.GetIplImageConst());
    EXPECT_EQ(b.Count(), 1);
    // b has already split off, so each further check needs a new object that shares with a.
    Probe c(a);
    EXPECT_NE(c.GetIplImage(), a.GetIplImageConst());
    Probe d(a);
    // Pixel (2, 1) starts one row plus 2 pixels * 2 bytes * 3 channels = 12 bytes into the buffer.
    EXPECT_EQ(d.GetBufferConst(2, 1), a.GetBufferConst() + a.GetWidthStep() + 2 * 2 * 3);
    EXPECT_NE(d.GetBuffer(2, 1), a.GetBufferConst() + a.GetWidthStep() + 2 * 2 * 3);
}

TEST(ImageObject, PrivateCopyTakesPixelsAndROIButTheTypesDefaults) {
    Probe a(10, 3, 3, eIpl8u);
    a.SetColorModel("HSV\0", "XYZ\0");
    a.SetROI(1, 1, 2, 2, 0);
    a.SetBorderMode(1, 15, 0);
    a.GetBuffer()[40] = 77;
    Probe b(a);
    // Called for its side effect of making b private. The copy gets its own ROI record with the
    // same values, while the colour tags and border mode go back to the defaults for the type.
    b.GetBuffer();
    const IplImage* h = b.GetIplImageConst();
    EXPECT_EQ(Four(h->colorModel), std::string("RGB\0", 4));
    EXPECT_EQ(Four(h->channelSeq), std::string("BGR\0", 4));
    EXPECT_EQ(h->BorderMode[0], 0);
    ASSERT_NE(h->roi, nullptr);
    EXPECT_NE(h->roi, a.GetIplImageConst()->roi);
    EXPECT_EQ(h->roi->xOffset, 1);
    EXPECT_EQ(h->roi->width, 2);
    EXPECT_EQ(b.GetBufferConst()[40], 77);
    EXPECT_EQ(Four(a.GetIplImageConst()->colorModel), std::string("HSV\0", 4));
}

TEST(ImageObject, AssignmentAcrossTypesConverts) {
    Probe bytes(3, 2, 1, eIpl8u);
    char* p = bytes.GetBuffer();
    // The byte 200 is negative where char is signed; the float result must still be 200 and not
    // -56.
    p[0] = static_cast<char>(200);
    p[1] = 7;
    Probe floats(eIpl32f);
    // The target keeps its own type, so a source of another type is converted into a new body and
    // both counts stay 1.
    floats = bytes;
    EXPECT_NE(floats.Body(), bytes.Body());
    EXPECT_EQ(floats.Count(), 1);
    EXPECT_EQ(bytes.Count(), 1);
    EXPECT_EQ(floats.GetDepth(), 32);
    const float* f = reinterpret_cast<const float*>(floats.GetBufferConst());
    EXPECT_EQ(f[0], 200.0f);
    EXPECT_EQ(f[1], 7.0f);
    // Copy construction keeps the source's type and shares.
    Probe copy(floats);
    EXPECT_EQ(copy.GetType(), eIpl32f);
    EXPECT_EQ(copy.Body(), floats.Body());
    // Assigning an empty image of another type empties the target.
    Probe empty(eIpl16s);
    floats = empty;
    EXPECT_TRUE(floats.IsEmpty());
    EXPECT_EQ(floats.Body(), kivEmptyBody());
    // floats has let go of the converted body, which copy now holds alone.
    EXPECT_EQ(copy.Count(), 1);
}

// The sign must survive the widening: -5 must not arrive as 251.
TEST(ImageObject, EightSignedAssignsIntoWiderIntegers) {
    Probe s8(2, 1, 1, eIpl8s);
    s8.GetBuffer()[0] = -5;
    s8.GetBuffer()[1] = 100;
    Probe s16(eIpl16s);
    s16 = s8;
    const short* v = reinterpret_cast<const short*>(s16.GetBufferConst());
    EXPECT_EQ(v[0], -5);
    EXPECT_EQ(v[1], 100);
}

TEST(ImageObject, FloatToPackedAndBackConvertsAcrossAlignments) {
    Probe f(10, 3, 1, eIpl32f);
    // Rows here are 16 floats apart, or 64 bytes, though 10 are used. Packed rows take 10 * 4 = 40
    // bytes, so the first element of row 1 moves from index 16 to index 10, and one block copy
    // would misplace it.
    float* p = reinterpret_cast<float*>(f.GetBuffer());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x) p[y * 16 + x] = static_cast<float>(y * 10 + x);
    Probe packed(eIpl32fPacked);
    packed = f;  // same depth code, different rows: copied row by row
    EXPECT_EQ(packed.GetWidthStep(), 40);
    const float* q = reinterpret_cast<const float*>(packed.GetBufferConst());
    for (int i = 0; i < 30; ++i) EXPECT_EQ(q[i], static_cast<float>(i));
}

TEST(ImageObject, NegativeCountsAreNeverShared) {
    Probe a(4, 4, 1, eIpl8u);
    Probe b(4, 4, 1, eIpl8u);
    a.GetBuffer()[0] = 3;
    // A body with a count below zero must be copied, not shared. The test forces that state and
    // sets the count back to 1 at the end so that a can release its body normally.
    const_cast<tIplBaseData*>(a.Body())->refCount = -1;
    b = a;
    EXPECT_NE(b.Body(), a.Body());
    EXPECT_EQ(b.GetBufferConst()[0], 3);
    const_cast<tIplBaseData*>(a.Body())->refCount = 1;
}

TEST(ImageObject, AssignCopyIsDeep) {
    Probe a(5, 5, 2, eIpl16s);
    a.Assign(-9);
    a.SetROI(1, 2, 3, 1, 0);
    Probe b(eIpl16s);
    b.AssignCopy(a);
    EXPECT_NE(b.Body(), a.Body());
    EXPECT_EQ(std::memcmp(a.GetBufferConst(), b.GetBufferConst(), a.GetBufferSize()), 0);
    EXPECT_TRUE(b.HasROI());
    EXPECT_EQ(b.roiYOffset(), 2);
    // Onto itself: the pixels survive, a shared body becomes private.
    Probe c(a);
    // c still shares with a here, so this is the split case; the self-assignment of a below runs
    // with a body that one object holds.
    c.AssignCopy(c);
    EXPECT_NE(c.Body(), a.Body());
    EXPECT_EQ(reinterpret_cast<const short*>(c.GetBufferConst())[3], -9);
    a.AssignCopy(a);
    EXPECT_EQ(reinterpret_cast<const short*>(a.GetBufferConst())[3], -9);
    // From an empty image: empty.
    Probe empty(eIpl8u);
    b.AssignCopy(empty);
    EXPECT_EQ(b.Body(), kivEmptyBody());
}

TEST(ImageObject, AllocateReusesOrReplaces) {
    Probe a(6, 4, 1, eIpl8u);
    a.Assign(5);
    a.SetROI(1, 1, 2, 2, 0);
    const char* buffer = a.GetBufferConst();
    a.Allocate(6, 4, 1, true, "ABCD", nullptr);  // same size: cleared in place, ROI kept
    EXPECT_EQ(a.GetBufferConst(), buffer);
    EXPECT_TRUE(a.HasROI());
    EXPECT_EQ(a.GetBufferConst()[7], 0);
    EXPECT_EQ(Four(a.GetIplImageConst()->colorModel), "ABCD");
    a.Assign(5);
    a.Allocate(6, 4, 1, false, nullptr, nullptr);  // same size without clearing keeps pixels
    EXPECT_EQ(a.GetBufferConst()[7], 5);

    Probe shared(a);
    a.Allocate(6, 4, 1, true, nullptr, nullptr);  // shared: private first, then cleared
    EXPECT_NE(a.Body(), shared.Body());
    EXPECT_EQ(shared.GetBufferConst()[7], 5);
    EXPECT_EQ(a.GetBufferConst()[7], 0);

    Probe g(4, 4, 1, eIpl16u);
    g.Allocate(5, 4, 1, true, "RGB", "BGR");  // new size: the type's defaults
    EXPECT_EQ(Four(g.GetIplImageConst()->colorModel), "GRAY");
    g.Allocate(5, 4, 1, true, "RGB", "BGR");  // current size: the strings are taken
    EXPECT_EQ(Four(g.GetIplImageConst()->colorModel), std::string("RGB\0", 4));

    g.Allocate(0, 0, 1, true, nullptr, nullptr);
    EXPECT_EQ(g.Body(), kivEmptyBody());
    // 0 x 0 falls back to the shared empty body, but 0 x 5 gets a body of its own with a row
    // table. Each row takes 0 bytes, so the five row pointers are equal.
    g.Allocate(0, 5, 1, true, nullptr, nullptr);
    EXPECT_NE(g.Body(), kivEmptyBody());
    EXPECT_TRUE(g.IsEmpty());
    EXPECT_EQ(g.GetBufferSize(), 0);
    EXPECT_EQ(g.GetYSize(), 5);
    ASSERT_NE(g.Rows(), nullptr);
    for (int r = 0; r < 5; ++r) EXPECT_EQ(g.Rows()[r], g.GetBufferConst());
}

TEST(ImageObject, LastHolderFreesTheBodyOnce) {
    Probe* a = new Probe(8, 8, 1, eIpl32s);
    Probe* b = new Probe(*a);
    Probe* c = new Probe(eIpl32s);
    *c = *b;
    EXPECT_EQ(c->Count(), 3);
    // a takes a private copy, so the count falls from 3 to 2, and deleting a later frees that copy
    // and not the body c uses.
    a->GetBuffer();  // a leaves
    EXPECT_EQ(c->Count(), 2);
    delete b;
    EXPECT_EQ(c->Count(), 1);
    delete a;
    c->GetBuffer()[0] = 1;  // still valid (the sanitizer run checks)
    delete c;
}

TEST(ImageObject, CopyOutlivesItsSource) {
    Probe* source = new Probe(4, 4, 1, eIpl8u);
    source->Assign(42);
    Probe copy(*source);
    delete source;
    EXPECT_EQ(copy.Count(), 1);
    for (int i = 0; i < copy.GetBufferSize(); ++i) ASSERT_EQ(copy.GetBufferConst()[i], 42);
}

TEST(ImageObject, PixelCountWithAndWithoutROI) {
    Probe a(10, 6, 3, eIpl8u);
    EXPECT_EQ(a.GetPixelCount(true), a.GetPixelCount(false));
    a.SetROI(1, 1, 4, 2, 0);
    // Elements inside the region: 4 * 2 * 3 channels = 24, against 10 * 6 * 3 = 180 for the whole
    // image.
    EXPECT_EQ(a.GetPixelCount(true), 24);
    EXPECT_EQ(a.GetPixelCount(false), 180);
}

}  // namespace

namespace {

TEST(ImageObject, RowsWithoutPixelsAreBounded) {
    // Zero-width rows cost only their row-table entries: 2^31 - 1 of them (16 GiB) are an
    // allocation that is refused, and the object stays as it was.
    Probe a(4, 4, 1, eIpl8u);
    a.Assign(5);
    const tIplBaseData* body = a.Body();
    // The new storage has to be obtained before the old body is released; otherwise the exception
    // would leave a without its pixels.
    EXPECT_THROW(a.Allocate(0, 0x7FFFFFFF, 1, true, nullptr, nullptr), std::bad_alloc);
    EXPECT_EQ(a.Body(), body);
    EXPECT_EQ(a.GetXSize(), 4);
    EXPECT_EQ(a.GetBufferConst()[5], 5);
    // With 8-byte pointers this row table takes 8 MiB.
    a.Allocate(0, 1 << 20, 1, true, nullptr, nullptr);  // as many rows as a picture side
    EXPECT_EQ(a.GetYSize(), 1 << 20);
    EXPECT_TRUE(a.IsEmpty());
}

}  // namespace
