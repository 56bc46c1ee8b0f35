// The header records of the picture formats, parsed without any codec: sizes are validated and
// the file is checked to hold the announced picture at the format's least cost before anything
// is allocated for it.
#ifndef KIV_SRC_IO_PICTURE_HEADERS_H
#define KIV_SRC_IO_PICTURE_HEADERS_H

#include <cstddef>

// Little- and big-endian words of a byte block, and a 32-bit word read as signed.
inline unsigned kivLe16(const unsigned char* p) { return p[0] | (p[1] << 8); }
inline unsigned long kivLe32(const unsigned char* p) {
    return kivLe16(p) | (static_cast<unsigned long>(kivLe16(p + 2)) << 16);
}
inline unsigned kivBe16(const unsigned char* p) { return (p[0] << 8) | p[1]; }
inline unsigned long kivBe32(const unsigned char* p) {
    return (static_cast<unsigned long>(kivBe16(p)) << 16) | kivBe16(p + 2);
}
inline long long kivSigned32(unsigned long v) {
    return v >= 0x80000000UL ? static_cast<long long>(v) - 0x100000000LL
                             : static_cast<long long>(v);
}

// Bounds-checked reads of a byte block.
class CByteView {
public:
    CByteView(const unsigned char* data, size_t size) : data(data), size(size) {}
    bool Has(size_t offset, size_t count) const { return offset <= size && count <= size - offset; }
    unsigned At(size_t offset) const { return data[offset]; }
    unsigned Le16(size_t o) const { return kivLe16(data + o); }
    unsigned long Le32(size_t o) const { return kivLe32(data + o); }
    unsigned Be16(size_t o) const { return kivBe16(data + o); }
    unsigned long Be32(size_t o) const { return kivBe32(data + o); }
    size_t Size() const { return size; }
    const unsigned char* Data() const { return data; }

private:
    const unsigned char* data;
    size_t size;
};

// What a header step learns: the picture's size, whether the codec delivers it as colour, and
// (Sun rasters) whether an 8-bit picture lacks the colour map it needs.
struct tPictureInfo {
    long long width = 0;
    long long height = 0;
    bool color = false;
    bool needsGreyMap = false;
};

// Each parser reads the whole file's bytes; true when the leading records are complete and
// plausible and the bytes can hold the picture they announce.
bool kivBmpHeader(const CByteView& bytes, tPictureInfo* info);
// The same over the leading bytes of a file of fileSize bytes.
bool kivBmpHeaderOf(const CByteView& head, unsigned long long fileSize, tPictureInfo* info);
bool kivJpegHeader(const CByteView& bytes, tPictureInfo* info);
bool kivSunRasterHeader(const CByteView& bytes, tPictureInfo* info);
bool kivPxmHeader(const CByteView& bytes, tPictureInfo* info);
bool kivTiffHeader(const CByteView& bytes, tPictureInfo* info);

// Sizes the codecs can deliver.
bool kivPlausiblePicture(const tPictureInfo& info);

// Byte offset of the first pixel row of a bitmap and the bytes of one stored row, for the
// uncompressed bitmaps that can be decoded in bands; false for every other bitmap.
struct tBitmapLayout {
    size_t offset = 0;
    size_t rowBytes = 0;
    int rows = 0;
    bool bottomUp = true;
};
bool kivPlainBitmapLayout(const CByteView& head, unsigned long long fileSize,
                          tBitmapLayout* layout);

// Sun rasters: an 8-bit picture without a colour map is given an identity grey map, which is
// what such a file means. out receives size + kKivGreyMapBytes bytes.
constexpr size_t kKivGreyMapBytes = 3 * 256;
void kivCopyWithGreyMap(const unsigned char* in, size_t size, unsigned char* out);

#endif  // KIV_SRC_IO_PICTURE_HEADERS_H
