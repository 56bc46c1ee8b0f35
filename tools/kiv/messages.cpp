#include "messages.h"

#include <cstdio>

namespace kivtool {

std::string Escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02x", u);
            out += hex;
        }
    }
    return out;
}

std::string Quoted(const std::string& text) { return "'" + Escaped(text) + "'"; }

long long ImageBytes(long long width, long long height, int channels, int elementSize) {
    if (width <= 0 || height <= 0) return 0;
    const long long row = (width * channels * elementSize + 31) / 32 * 32;
    return row * height;
}

std::string OverImageLimit(long long width, long long height, int channels, int elementSize) {
    std::string what = "a " + std::to_string(width) + " x " + std::to_string(height) + " image";
    if (channels != 1) what += " of " + std::to_string(channels) + " channels";
    if (elementSize != 1) {
        what += std::string(channels != 1 ? " with " : " of ") + std::to_string(elementSize) +
                "-byte elements";
    }
    return what + " needs " + std::to_string(ImageBytes(width, height, channels, elementSize)) +
           " bytes, more than the " + std::to_string(kImageLimit) + " bytes an image may hold";
}

std::string ByteCount(long long bytes) {
    const double units[] = {1024.0 * 1024 * 1024, 1024.0 * 1024, 1024.0};
    const char* names[] = {"GiB", "MiB", "KiB"};
    for (int i = 0; i < 3; ++i) {
        if (bytes >= units[i]) {
            char text[32];
            std::snprintf(text, sizeof(text), "%.1f %s", bytes / units[i], names[i]);
            return text;
        }
    }
    return std::to_string(bytes) + " bytes";
}

}  // namespace kivtool
