// The red and blue exchange of the picture rows: the vector kernel against the byte rule, in
// place and into another row, for row lengths around every step and tail.
#include <gtest/gtest.h>

#include <vector>

#include "io/picture_rows.h"

namespace {

std::vector<unsigned char> Pattern(int width) {
    std::vector<unsigned char> bytes(3 * static_cast<size_t>(width) + 32);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    return bytes;
}

TEST(PictureRows, SwapRedBlueExchangesEveryPixelAndNothingElse) {
    for (int width : {0, 1, 2, 7, 8, 9, 10, 11, 17, 18, 25, 31, 64, 255, 2047, 2048}) {
        const std::vector<unsigned char> in = Pattern(width);
        std::vector<unsigned char> want = in;
        for (int x = 0; x < width; ++x) {
            want[3 * x] = in[3 * x + 2];
            want[3 * x + 2] = in[3 * x];
        }
        std::vector<unsigned char> out(in.size(), 0xA5);
        kivSwapRedBlue(in.data(), out.data(), width);
        // Bytes past the row are not written.
        for (size_t i = 3 * static_cast<size_t>(width); i < out.size(); ++i) want[i] = 0xA5;
        EXPECT_EQ(out, want) << "into another row, width " << width;

        std::vector<unsigned char> row = in;
        kivSwapRedBlue(row.data(), row.data(), width);
        for (size_t i = 3 * static_cast<size_t>(width); i < row.size(); ++i) want[i] = in[i];
        EXPECT_EQ(row, want) << "in place, width " << width;
    }
}

}  // namespace
