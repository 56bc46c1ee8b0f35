// Greymaps and pixmaps (binary P5, P6 and plain P2, P3) whose maximum value is neither 255 nor
// 65535: samples are scaled to 0 ... 255 as (v * 255 + maxval / 2) / maxval, and samples above
// the maximum value read as 255. Binary samples take two big-endian bytes when the maximum
// value is above 255.
#include <utility>

#include "core/core_internal.h"
#include "io/own_decoders.h"

namespace {

bool IsSpace(unsigned c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

class CText {
public:
    CText(const unsigned char* data, size_t size, size_t p) : data(data), size(size), p(p) {}

    // White space and comments ('#' to the end of the line).
    void Skip() {
        for (;;) {
            while (p < size && IsSpace(data[p])) ++p;
            if (p >= size || data[p] != '#') return;
            while (p < size && data[p] != '\n' && data[p] != '\r') ++p;
        }
    }
    // A decimal number, saturated at limit; false when there is none.
    bool Number(unsigned long limit, unsigned long* value) {
        Skip();
        unsigned long v = 0;
        size_t digits = 0;
        while (p < size && data[p] >= '0' && data[p] <= '9') {
            v = v * 10 + (data[p] - '0');
            if (v > limit) v = limit;
            ++p;
            ++digits;
        }
        *value = v;
        return digits > 0;
    }
    size_t Position() const { return p; }

private:
    const unsigned char* data;
    size_t size;
    size_t p;
};

}  // namespace

eKivOwnResult kivDecodePxmScaled(const unsigned char* data, size_t size, tKivOwnPicture* out) {
    if (size < 3 || data[0] != 'P' || !IsSpace(data[2])) return kivOwnNotMine;
    const unsigned kind = data[1];
    if (kind != '2' && kind != '3' && kind != '5' && kind != '6') return kivOwnNotMine;
    const bool plain = kind == '2' || kind == '3';
    const bool color = kind == '3' || kind == '6';

    CText text(data, size, 2);
    unsigned long width = 0, height = 0, maxval = 0;
    if (!text.Number(0x80000000UL, &width) || !text.Number(0x80000000UL, &height) ||
        !text.Number(0x10000UL, &maxval)) {
        return kivOwnRefused;
    }
    if (maxval == 255 || maxval == 65535) return kivOwnNotMine;
    if (maxval == 0 || maxval > 65535 || width == 0 || height == 0) return kivOwnRefused;

    const size_t channels = color ? 3 : 1;
    int outStep = 0, outSize = 0;
    if (!kivCheckedSizes(static_cast<long long>(width * channels), height, 4, &outStep, &outSize)) {
        return kivOwnRefused;
    }
    const unsigned long long samples = static_cast<unsigned long long>(width) * height * channels;

    // One white-space byte ends the header of a binary file; its raster must be whole. A plain
    // raster needs at least a digit and a separator for every sample but the last.
    size_t p = text.Position();
    const size_t wide = maxval > 255 ? 2 : 1;
    if (!plain) {
        if (p >= size || !IsSpace(data[p])) return kivOwnRefused;
        ++p;
        if (samples * wide > size - p) return kivOwnRefused;
    } else if (samples * 2 - 1 > size - p) {
        return kivOwnRefused;
    }

    // Scaled values of every sample up to the maximum value.
    std::vector<unsigned char> scale(maxval + 1);
    for (unsigned long v = 0; v <= maxval; ++v) {
        scale[v] = static_cast<unsigned char>((v * 255 + maxval / 2) / maxval);
    }
    auto scaled = [&](unsigned long v) -> unsigned char { return v > maxval ? 255 : scale[v]; };

    tKivOwnPicture picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.color = color;
    picture.pixels.resize(static_cast<size_t>(samples));
    unsigned char* o = picture.pixels.data();
    CText raster(data, size, p);
    for (size_t i = 0; i < samples; ++i) {
        unsigned long v = 0;
        if (plain) {
            if (!raster.Number(0x10000UL, &v)) return kivOwnRefused;
        } else {
            const unsigned char* s = data + p + i * wide;
            v = wide == 2 ? (static_cast<unsigned long>(s[0]) << 8) | s[1] : s[0];
        }
        o[i] = scaled(v);
    }
    // Pixmaps store red, green, blue; the picture holds blue, green, red.
    if (color) {
        for (size_t i = 0; i < samples; i += 3) std::swap(o[i], o[i + 2]);
    }
    *out = std::move(picture);
    return kivOwnDecoded;
}
