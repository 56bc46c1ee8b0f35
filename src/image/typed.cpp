// The typed images the library uses, instantiated once here.
#include <kiv/image.h>

#include <cstring>

// Transposes a float image into a new one, moving whole pixels so that their channels stay
// together, then instantiates the image template for three element types. The specialization has
// to precede the explicit instantiation of the same class.
template <>
CKivImgTempl<float, 32> CKivImgTempl<float, 32>::Transposed() const {
    if (IsEmpty()) return CKivImgTempl();
    const int width = GetXSize();
    const int height = GetYSize();
    const int c = channels;
    CKivImgTempl result(height, width, c);
    if (result.IsEmpty()) return result;
    // Tiles of 16 x 16 pixels keep both the rows read and the rows written in cache.
    constexpr int kTile = 16;
    const size_t pixelBytes = sizeof(float) * static_cast<size_t>(c);
    void** out = result.rowPtr;
    for (int y0 = 0; y0 < height; y0 += kTile) {
        // The last tile is cut at the edge: a height of 20 gives rows 0 to 15, then 16 to 19.
        const int y1 = y0 + kTile < height ? y0 + kTile : height;
        for (int x0 = 0; x0 < width; x0 += kTile) {
            const int x1 = x0 + kTile < width ? x0 + kTile : width;
            for (int y = y0; y < y1; ++y) {
                const float* src = static_cast<const float*>(rowPtr[y]);
                for (int x = x0; x < x1; ++x) {
                    // Pixel (x, y) lands in row x at column y. Offsets count floats, hence the
                    // factor c.
                    std::memcpy(static_cast<float*>(out[x]) + static_cast<size_t>(y) * c,
                                src + static_cast<size_t>(x) * c, pixelBytes);
                }
            }
        }
    }
    return result;
}

template class CKivImgTempl<unsigned char, 8>;
template class CKivImgTempl<int, -2147483616>;
template class CKivImgTempl<float, 32>;
