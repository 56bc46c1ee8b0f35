// A tour of the image core: images of every element type, shared bodies, copy-on-write,
// and conversion between depths with its rounding and saturation rules.
#include <kiv/kiv.h>

#include <cstdio>
#include <cstring>

namespace {

struct TypeName {
    eIplBase_Type type;
    const char* name;
};

// Drives the table in main, so a type added here gets its row there.
const TypeName kTypes[] = {
    {eIpl8u, "8u"},   {eIpl8s, "8s"},   {eIpl16u, "16u"},          {eIpl16s, "16s"},
    {eIpl32s, "32s"}, {eIpl32f, "32f"}, {eIpl32fPacked, "32f packed"}, {eIpl32sPacked, "32s packed"},
};

// Prints the first row only, read as one channel. The constructor fixes the element type, so the
// assignment converts into it and leaves floats unchanged.
void PrintFloatsAs(const char* title, const CKivImgBase& floats, eIplBase_Type type) {
    CKivImgBase converted(type);
    converted = floats;  // across element types, assignment converts
    std::printf("  %-4s", title);
    const int n = floats.GetXSize();
    for (int i = 0; i < n; ++i) {
        const char* p = converted.GetBufferConst(i, 0);
        long value = 0;
        // The depth decides how the raw bytes are read. signed char is spelled out because the
        // sign of plain char depends on the platform. There is no float case, so a float type
        // would print zeros.
        switch (converted.GetDepth()) {
            case KIV_DEPTH_8U: value = *reinterpret_cast<const unsigned char*>(p); break;
            case KIV_DEPTH_8S: value = *reinterpret_cast<const signed char*>(p); break;
            case KIV_DEPTH_16U: value = *reinterpret_cast<const unsigned short*>(p); break;
            case KIV_DEPTH_16S: value = *reinterpret_cast<const short*>(p); break;
            case KIV_DEPTH_32S: value = *reinterpret_cast<const int*>(p); break;
        }
        std::printf(" %11ld", value);
    }
    std::printf("\n");
}

}  // namespace

int main() {
    std::printf("Images of every element type, 10 x 3 pixels, 3 channels:\n");
    std::printf("  %-11s %10s %10s %10s %12s\n", "type", "depth", "widthStep", "imageSize",
                "colorModel");
    for (const TypeName& t : kTypes) {
        CKivImgBase image(10, 3, 3, t.type);
        // The color model field is four characters without a terminator; the fifth byte stays zero
        // and ends the string for printf.
        char model[5] = {0};
        std::memcpy(model, image.GetIplImageConst()->colorModel, 4);
        std::printf("  %-11s %#10x %10d %10d %12s\n", t.name, static_cast<unsigned>(image.GetDepth()),
                    image.GetWidthStep(), image.GetBufferSize(), model);
    }

    std::printf("\nSharing and copy-on-write:\n");
    CKivImgBase a(640, 480, 1, eIpl8u);
    // Has the same element type as a, so the assignment shares the pixels instead of converting
    // them.
    CKivImgBase b(eIpl8u);
    b = a;
    // The comparison uses GetBufferConst, which leaves the sharing in place, whereas GetBuffer
    // would separate the images.
    std::printf("  after b = a:        a and b share pixels: %s\n",
                a.GetBufferConst() == b.GetBufferConst() ? "yes" : "no");
    b.GetBuffer()[0] = 42;  // the first write gives b a private copy
    std::printf("  after writing to b: a and b share pixels: %s; a[0] = %d, b[0] = %d\n",
                a.GetBufferConst() == b.GetBufferConst() ? "yes" : "no",
                a.GetBufferConst()[0], b.GetBufferConst()[0]);

    std::printf("\nConverting floats: x + 0.5, saturated to the range, truncated toward zero:\n");
    // By this rule -3.6 becomes -3.1 and then -3 in the signed types but 0 in 8u; 0.4 gives 0 and
    // 0.5 gives 1; 1000 becomes 255 in 8u and 127 in 8s; 3.0e9 stops at 2147483647 in 32s.
    const float samples[] = {-3.6f, -2.5f, -0.7f, 0.4f, 0.5f, 2.5f, 254.5f, 1000.0f, 3.0e9f};
    const int n = static_cast<int>(sizeof(samples) / sizeof(samples[0]));
    CKivImgBase floats(n, 1, 1, eIpl32f);
    // The image is a single row, so plain float indexing reaches each sample without the width
    // step.
    float* row = reinterpret_cast<float*>(floats.GetBuffer());
    for (int i = 0; i < n; ++i) row[i] = samples[i];
    std::printf("  %-4s", "32f");
    for (int i = 0; i < n; ++i) std::printf(" %11g", samples[i]);
    std::printf("\n");
    PrintFloatsAs("8u", floats, eIpl8u);
    PrintFloatsAs("8s", floats, eIpl8s);
    PrintFloatsAs("16u", floats, eIpl16u);
    PrintFloatsAs("16s", floats, eIpl16s);
    PrintFloatsAs("32s", floats, eIpl32s);
    return 0;
}
