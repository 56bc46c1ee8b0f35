// KivLib's own small decoders for pictures that common encoders write and the codecs refuse or
// misread. They need no codec library: each one reads a whole file held in memory, checks every
// length before using it, and checks that the file can hold the announced picture before
// allocating it.
#ifndef KIV_SRC_IO_OWN_DECODERS_H
#define KIV_SRC_IO_OWN_DECODERS_H

#include <cstddef>
#include <vector>

// A decoded picture: 8-bit rows, top row first, each of width bytes (grey) or width * 3 bytes
// (blue, green, red), packed without padding.
struct tKivOwnPicture {
    int width = 0;
    int height = 0;
    bool color = false;
    std::vector<unsigned char> pixels;
};

enum eKivOwnResult {
    kivOwnNotMine,  // not a kind this decoder handles: the codec decides
    kivOwnDecoded,  // out holds the picture
    kivOwnRefused   // of this decoder's kinds, but malformed or cut short: the load fails
};

// Windows bitmaps with 16 bits per pixel (masks of a v3, v4 or v5 header, or the 555 default)
// and run-length-encoded ones (RLE8, RLE4; a run past the end of its row is clipped there).
eKivOwnResult kivDecodeBmpBitfields(const unsigned char* data, size_t size, tKivOwnPicture* out);
eKivOwnResult kivDecodeBmpRle(const unsigned char* data, size_t size, tKivOwnPicture* out);
// Sun rasters of type 3 (RGB byte order), run-length-encoded ones (type 2), and 1-bit ones
// without a colour map (bit 1 is black).
eKivOwnResult kivDecodeSunRaster(const unsigned char* data, size_t size, tKivOwnPicture* out);
// Binary and plain greymaps and pixmaps whose maximum value is neither 255 nor 65535, scaled to
// 0 ... 255 as v * 255 / maxval, rounded.
eKivOwnResult kivDecodePxmScaled(const unsigned char* data, size_t size, tKivOwnPicture* out);

#endif  // KIV_SRC_IO_OWN_DECODERS_H
