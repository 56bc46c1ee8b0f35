// Pictures and matrices shared by the geometry tests.
#ifndef KIV_TESTS_GEOMETRY_TEST_UTIL_H
#define KIV_TESTS_GEOMETRY_TEST_UTIL_H

#include <kiv/geometry.h>

#include <random>
#include <vector>

namespace geometry_test {

typedef CKivImgTempl<unsigned char, 8> ByteImage;
typedef CKivImgTempl<float, 32> FloatImage;
typedef Tmpl2DPoint<float> P2;
typedef Tmpl2DPoint<int> Size;

// A 3 x 3 matrix from its nine values, row by row.
inline CMatrix<float> Matrix3(const std::vector<float>& v) {
    CMatrix<float> m(3, 3);
    for (int i = 0; i < 9; ++i) m.rowPtr[i / 3][i % 3] = v[i];
    return m;
}

// A picture of random bytes, the same for the same seed.
inline ByteImage Picture(int width, int height, int channels, unsigned seed) {
    ByteImage image(width, height, channels);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) *image.Pixel(x, y, c) = random() & 0xFF;
        }
    }
    return image;
}

}  // namespace geometry_test

#endif  // KIV_TESTS_GEOMETRY_TEST_UTIL_H
