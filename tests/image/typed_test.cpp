// Typed images: element access through the row table and copy-on-write on write access.
#include <gtest/gtest.h>

#include <type_traits>

#include "image/image_internal.h"

namespace {

// Checks typed images: that element type and depth code agree, where Pixel points, when copies
// share pixels, and how assignment converts. This wrapper exposes the reference count of the
// shared body, which lets the copy-on-write test watch a copy join the body and a write leave it.
// The alias checks write through Pixel and read back through a float image, so a wrong pairing of
// type and depth shows up as a wrong value.
template <typename Image>
class Counted : public Image {
public:
    using Image::Image;
    // The base depends on the template parameter, so body is found only when reached through this.
    int Count() const { return this->body->refCount; }
};

TEST(TypedImage, InstantiationsCarryTheirElementType) {
    CKivImgTempl<unsigned char, 8> u8(3, 2, 1);
    // As 32 bits this depth is 0x80000020, that is 32 with the top bit set, which keeps it apart
    // from the float depth 32.
    CKivImgTempl<int, -2147483616> s32(3, 2, 1);
    CKivImgTempl<float, 32> f32(3, 2, 1);
    EXPECT_EQ(u8.GetType(), eIpl8u);
    EXPECT_EQ(s32.GetType(), eIpl32s);
    EXPECT_EQ(f32.GetType(), eIpl32f);
    EXPECT_EQ(s32.GetDepth(), KIV_DEPTH_32S);
    CKivImgTempl<float, 32> empty;
    EXPECT_TRUE(empty.IsEmpty());
}

// Each alias pairs its element type with its depth: a value written through Pixel reads back
// through a conversion to float, which goes by the depth code alone.
template <typename Image, typename T>
void ExpectAliasHolds(eIplBase_Type type, T value) {
    Image image(3, 2, 2);
    EXPECT_EQ(image.GetType(), type);
    EXPECT_EQ(image.GetDepth(), static_cast<int>(type));
    EXPECT_EQ(image.GetSizeofPixel(), static_cast<int>(sizeof(T)));
    *image.Pixel(2, 1, 1) = value;
    // Being const, floats uses the read-only Pixel. The values passed in must be exact in a float,
    // as -2000000 is.
    const CKivImg32f floats(image);
    EXPECT_EQ(*floats.Pixel(2, 1, 1), static_cast<float>(value));
    // Nothing wrote this channel, so the check relies on a new image starting at zero.
    EXPECT_EQ(*floats.Pixel(2, 1, 0), 0.0f);
}

TEST(TypedImage, AliasesNameEachElementType) {
    // The values expose a mix-up of signedness: 200 read as a signed byte would be -56, and 60000
    // as a short -5536.
    ExpectAliasHolds<CKivImg8u, unsigned char>(eIpl8u, 200);
    ExpectAliasHolds<CKivImg8s, signed char>(eIpl8s, -100);
    ExpectAliasHolds<CKivImg16u, unsigned short>(eIpl16u, 60000);
    ExpectAliasHolds<CKivImg16s, short>(eIpl16s, -30000);
    ExpectAliasHolds<CKivImg32s, int>(eIpl32s, -2000000);
    ExpectAliasHolds<CKivImg32f, float>(eIpl32f, -2.5f);
    // The library's own instantiations are the aliased ones.
    EXPECT_TRUE((std::is_same<CKivImg8u, CKivImgTempl<unsigned char, 8>>::value));
    EXPECT_TRUE((std::is_same<CKivImg32s, CKivImgTempl<int, -2147483616>>::value));
    EXPECT_TRUE((std::is_same<CKivImg32f, CKivImgTempl<float, 32>>::value));
}

TEST(TypedImage, PixelAddresses) {
    CKivImgTempl<unsigned char, 8> image(10, 3, 3);
    // Pixel 2 of 3 channels, channel 1, lies 2 * 3 + 1 = 7 bytes into row 1.
    EXPECT_EQ(reinterpret_cast<const char*>(image.Pixel(2, 1, 1)),
              image.GetBufferConst() + image.GetWidthStep() + 7);
    CKivImgTempl<float, 32> f(5, 4, 2);
    const CKivImgTempl<float, 32>& cf = f;
    EXPECT_EQ(reinterpret_cast<const char*>(cf.Pixel(3, 2, 1)),
              f.GetBufferConst() + 2 * f.GetWidthStep() + (3 * 2 + 1) * 4);
}

TEST(TypedImage, WriteAccessCopiesOnceAndOnlyThatPixelDiffers) {
    Counted<CKivImgTempl<int, -2147483616>> a(6, 4, 2);
    // The digits spell the position: x 5, y 3, channel 1 holds 351.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 2; ++c) *a.Pixel(x, y, c) = y * 100 + x * 10 + c;
    Counted<CKivImgTempl<int, -2147483616>> b(a);
    EXPECT_EQ(a.Count(), 2);
    const auto& cb = b;
    EXPECT_EQ(*cb.Pixel(5, 3, 1), 351);
    EXPECT_EQ(a.Count(), 2);  // reading never copies
    *b.Pixel(4, 2, 1) = -1;
    // The write gave b a body of its own and dropped its share of a's.
    EXPECT_EQ(a.Count(), 1);
    EXPECT_EQ(b.Count(), 1);
    const char* buffer = b.GetBufferConst();
    *b.Pixel(0, 0, 0) = -2;  // private now: no second copy
    EXPECT_EQ(b.GetBufferConst(), buffer);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 2; ++c) {
                const int want = y * 100 + x * 10 + c;
                EXPECT_EQ(*a.Pixel(x, y, c), want);
                // These two elements were overwritten with -1 and -2 through b.
                if ((x == 4 && y == 2 && c == 1) || (x == 0 && y == 0 && c == 0)) continue;
                EXPECT_EQ(*b.Pixel(x, y, c), want);
            }
}

TEST(TypedImage, AssignmentFromOtherTypesConverts) {
    CKivImgTempl<unsigned char, 8> bytes(2, 2, 1);
    *bytes.Pixel(1, 1, 0) = 250;
    CKivImgTempl<float, 32> floats;
    // The empty target takes its size from the source, and the values are converted unscaled.
    floats = bytes;
    EXPECT_EQ(*floats.Pixel(1, 1, 0), 250.0f);
    CKivImgTempl<float, 32> shared(floats);
    // With equal element types a copy shares the buffer instead of converting.
    EXPECT_EQ(shared.GetBufferConst(), floats.GetBufferConst());
    CKivImgTempl<int, -2147483616> ints(floats);
    EXPECT_EQ(*ints.Pixel(1, 1, 0), 250);
}

TEST(TypedImage, ViewOfRawData) {
    CKivImgTempl<unsigned char, 8> image(4, 3, 1);
    Kiv2DPtr<unsigned char> view(image.Pixel(0, 0, 0), image.GetWidthStep());
    // For bytes the width step is also a step in elements, so this is x 3 in row 2. The write
    // lands in the image itself, not in a copy.
    view.ptr[2 * view.step + 3] = 9;
    EXPECT_EQ(*image.Pixel(3, 2, 0), 9);
    Kiv2DPtr<const float> none;
    EXPECT_EQ(none.ptr, nullptr);
    EXPECT_EQ(none.step, 0);
}

}  // namespace
