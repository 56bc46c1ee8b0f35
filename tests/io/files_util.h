// Helpers of the raw, binary and text file tests: scratch paths, whole-file reads and writes,
// filled images of every element type.
#ifndef KIV_TESTS_IO_FILES_UTIL_H
#define KIV_TESTS_IO_FILES_UTIL_H

#include <gtest/gtest.h>
#include <kiv/image.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace files_test {

// Gives file tests scratch paths, byte-exact file access and images whose buffers can be filled,
// copied and read one element at a time. Text goes through the byte helpers, so text files are
// opened in binary mode too and keep their line ends. The table of element types lets a test loop
// over them, and its depth codes are the ones on which Element and SetElement switch. The writers
// report failures through gtest assertions, and the paths take their names from the running test.
inline std::string ScratchDir() {
    const char* dir = std::getenv("KIV_TEST_TMP");
    std::string path = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    // The result is ignored because an existing folder is fine. Just the last path component is
    // created, so its parent must exist.
    mkdir(path.c_str(), 0777);
    return path;
}

// A path in the scratch folder that is unique to the running test.
inline std::string TempPath(const std::string& leaf) {
    // Null outside a running test, so paths cannot be built in static initializers.
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string tag = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& ch : tag) {
        // Parameterized tests have slashes in their names, which would otherwise point into
        // subfolders that nobody creates.
        if (ch == '/') ch = '_';
    }
    return ScratchDir() + "/files_" + tag + "_" + leaf;
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::vector<unsigned char> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened looks the same as an empty one; use Exists to tell them apart.
    if (f == nullptr) return bytes;
    unsigned char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

inline std::string ReadText(const std::string& path) {
    const std::vector<unsigned char> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A failed assertion leaves just this function, so the calling test carries on unless it checks
// for fatal failures.
inline void WriteBytes(const std::string& path, const void* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (size > 0) ASSERT_EQ(std::fwrite(data, 1, size, f), size);
    // Buffered data may reach the disk only on closing, so a full disk can first show up here.
    ASSERT_EQ(std::fclose(f), 0);
}

inline void WriteText(const std::string& path, const std::string& text) {
    WriteBytes(path, text.data(), text.size());
}

struct TypeInfo {
    eIplBase_Type type;
    const char* name;
    // The top bit marks signed integers: 0x80000010 is signed 16-bit, while plain 32 is float.
    int depth;  // depth code of its headers
    int align;
};

inline const std::vector<TypeInfo>& AllTypes() {
    static const std::vector<TypeInfo> types = {
        {eIpl8u, "8u", 8, 32},
        {eIpl8s, "8s", static_cast<int>(0x80000008u), 32},
        {eIpl16u, "16u", 16, 32},
        {eIpl16s, "16s", static_cast<int>(0x80000010u), 32},
        {eIpl32s, "32s", static_cast<int>(0x80000020u), 32},
        {eIpl32f, "32f", 32, 32},
        {eIpl32fPacked, "32f packed", 32, 4},
        {eIpl32sPacked, "32s packed", static_cast<int>(0x80000020u), 4},
    };
    return types;
}

// Fills every byte of the buffer, row padding included, from a seeded generator.
inline void FillBytes(CKivImgBase& image, uint32_t seed) {
    char* data = image.GetBuffer();
    const int size = image.GetBufferSize();
    uint32_t state = seed * 2654435761u + 12345u;
    for (int i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps modulo 2^32 by design. The top byte is taken because the low
        // bits of such a generator repeat after short periods.
        state = state * 1664525u + 1013904223u;
        data[i] = static_cast<char>(state >> 24);
    }
}

inline std::vector<char> BufferBytes(const CKivImgBase& image) {
    const char* data = image.GetBufferConst();
    return std::vector<char>(data, data + image.GetBufferSize());
}

// Little-endian 32-bit field of a byte block.
inline int32_t Field(const std::vector<unsigned char>& bytes, size_t offset) {
    // The casts come before the shifts because a byte promotes to signed int, where 0x80 << 24
    // does not fit. FF FF FF FF reads as -1. The caller must make sure that offset + 3 is inside
    // the block.
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[offset]) |
                                static_cast<uint32_t>(bytes[offset + 1]) << 8 |
                                static_cast<uint32_t>(bytes[offset + 2]) << 16 |
                                static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

inline void SetField(std::vector<unsigned char>& bytes, size_t offset, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int k = 0; k < 4; ++k) bytes[offset + k] = static_cast<unsigned char>(v >> (8 * k));
}

// Channel c of pixel (x, y), read by the header's depth.
inline double Element(const CKivImgBase& image, int x, int y, int c) {
    // GetSizeofPixel serves here as the byte step from one channel to the next.
    const char* p = image.GetBufferConst(x, y) + static_cast<size_t>(c) * image.GetSizeofPixel();
    switch (image.GetDepth()) {
        case 8:
            return *reinterpret_cast<const uint8_t*>(p);
        case static_cast<int>(0x80000008u):
            return *reinterpret_cast<const int8_t*>(p);
        case 16:
            return *reinterpret_cast<const uint16_t*>(p);
        case static_cast<int>(0x80000010u):
            return *reinterpret_cast<const int16_t*>(p);
        case static_cast<int>(0x80000020u):
            return *reinterpret_cast<const int32_t*>(p);
        case 32:
            return *reinterpret_cast<const float*>(p);
        default:
            // Lies outside the range of the types above, float included, so no finite element can
            // be mistaken for it.
            return -1e300;
    }
}

// Fractions are cut toward zero, so 2.7 stores 2 in an integer image. The value must fit the
// element type, and an unknown depth leaves the image as it was.
inline void SetElement(CKivImgBase& image, int x, int y, int c, double value) {
    char* p = image.GetBuffer(x, y) + static_cast<size_t>(c) * image.GetSizeofPixel();
    switch (image.GetDepth()) {
        case 8:
            *reinterpret_cast<uint8_t*>(p) = static_cast<uint8_t>(value);
            break;
        case static_cast<int>(0x80000008u):
            *reinterpret_cast<int8_t*>(p) = static_cast<int8_t>(value);
            break;
        case 16:
            *reinterpret_cast<uint16_t*>(p) = static_cast<uint16_t>(value);
            break;
        case static_cast<int>(0x80000010u):
            *reinterpret_cast<int16_t*>(p) = static_cast<int16_t>(value);
            break;
        case static_cast<int>(0x80000020u):
            *reinterpret_cast<int32_t*>(p) = static_cast<int32_t>(value);
            break;
        case 32:
            *reinterpret_cast<float*>(p) = static_cast<float>(value);
            break;
        default:
            break;
    }
}

}  // namespace files_test

#endif  // KIV_TESTS_IO_FILES_UTIL_H
