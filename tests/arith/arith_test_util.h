// Helpers of the pixel arithmetic tests: images built in code, element access by depth, and the
// integer references the results are checked against.
#ifndef KIV_TESTS_ARITH_TEST_UTIL_H
#define KIV_TESTS_ARITH_TEST_UTIL_H

#include <gtest/gtest.h>
#include <kiv/arith.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/core_internal.h"

namespace arith_test {

struct ImageDeleter {
    void operator()(IplImage* image) const { kivDeallocate(image, KIV_FREE_ALL); }
};
typedef std::unique_ptr<IplImage, ImageDeleter> ImagePtr;

inline const int kIntegerDepths[] = {KIV_DEPTH_8U, KIV_DEPTH_8S, KIV_DEPTH_16U, KIV_DEPTH_16S,
                                     KIV_DEPTH_32S};

inline std::string DepthName(int depth) {
    switch (depth) {
        case KIV_DEPTH_8U:
            return "8u";
        case KIV_DEPTH_8S:
            return "8s";
        case KIV_DEPTH_16U:
            return "16u";
        case KIV_DEPTH_16S:
            return "16s";
        case KIV_DEPTH_32S:
            return "32s";
        case KIV_DEPTH_32F:
            return "32f";
        default:
            return "depth " + std::to_string(depth);
    }
}

// A zero-filled image of one of the six depths.
inline ImagePtr MakeImage(int depth, int width, int height, int channels = 1) {
    return ImagePtr(kivCreateImage(static_cast<eIplBase_Type>(depth), width, height, channels, true,
                                   nullptr, nullptr));
}

inline void SetRoi(IplImage* image, int x, int y, int width, int height, int coi = 0) {
    if (image->roi != nullptr) kivDeleteROI(image->roi);
    image->roi = kivCreateROI(coi, x, y, width, height);
}

// Element `index` of row `row`, counted from the start of the pixel block (ROI ignored).
inline char* ElementAt(const IplImage* image, int row, int index) {
    return image->imageData + static_cast<ptrdiff_t>(row) * image->widthStep +
           static_cast<ptrdiff_t>(index) * kivElementSize(image->depth);
}

// The element type's view of the low bits of v.
inline int64_t Narrow(int depth, int64_t v) {
    switch (depth) {
        case KIV_DEPTH_8U:
            return static_cast<uint8_t>(v);
        case KIV_DEPTH_8S:
            return static_cast<int8_t>(v);
        case KIV_DEPTH_16U:
            return static_cast<uint16_t>(v);
        case KIV_DEPTH_16S:
            return static_cast<int16_t>(v);
        default:
            return static_cast<int32_t>(v);
    }
}

// Writes an integer element (its low bits) or, for 32f, the value as a float.
inline void Put(IplImage* image, int row, int index, double v) {
    char* p = ElementAt(image, row, index);
    switch (image->depth) {
        case KIV_DEPTH_8U:
        case KIV_DEPTH_8S: {
            const uint8_t x = static_cast<uint8_t>(static_cast<int64_t>(v));
            std::memcpy(p, &x, 1);
            break;
        }
        case KIV_DEPTH_16U:
        case KIV_DEPTH_16S: {
            const uint16_t x = static_cast<uint16_t>(static_cast<int64_t>(v));
            std::memcpy(p, &x, 2);
            break;
        }
        case KIV_DEPTH_32S: {
            const uint32_t x = static_cast<uint32_t>(static_cast<int64_t>(v));
            std::memcpy(p, &x, 4);
            break;
        }
        default: {
            const float x = static_cast<float>(v);
            std::memcpy(p, &x, 4);
            break;
        }
    }
}

// Reads an element widened to double (integers exactly, by their element type).
inline double Get(const IplImage* image, int row, int index) {
    const char* p = ElementAt(image, row, index);
    switch (image->depth) {
        case KIV_DEPTH_8U:
            return *reinterpret_cast<const uint8_t*>(p);
        case KIV_DEPTH_8S:
            return *reinterpret_cast<const int8_t*>(p);
        case KIV_DEPTH_16U:
            return *reinterpret_cast<const uint16_t*>(p);
        case KIV_DEPTH_16S:
            return *reinterpret_cast<const int16_t*>(p);
        case KIV_DEPTH_32S:
            return *reinterpret_cast<const int32_t*>(p);
        default:
            return *reinterpret_cast<const float*>(p);
    }
}

inline float GetFloat(const IplImage* image, int row, int index) {
    float x;
    std::memcpy(&x, ElementAt(image, row, index), 4);
    return x;
}

// One row holding the given elements.
inline ImagePtr MakeRow(int depth, const std::vector<double>& values) {
    ImagePtr image = MakeImage(depth, static_cast<int>(values.size()), 1);
    for (size_t i = 0; i < values.size(); ++i) Put(image.get(), 0, static_cast<int>(i), values[i]);
    return image;
}

// Every value of an 8- or 16-bit depth, as stored bit patterns 0 ... 2^bits - 1 (Put narrows
// them into the signed types); for 32s, which has too many, the given list.
inline std::vector<double> EveryElement(int depth, const std::vector<int64_t>& wide) {
    if (depth == KIV_DEPTH_32S) return std::vector<double>(wide.begin(), wide.end());
    const int count = kivElementSize(depth) == 1 ? 256 : 65536;
    std::vector<double> elements;
    for (int e = 0; e < count; ++e) elements.push_back(e);
    return elements;
}

// Equal floats: the same bits, or both NaN.
inline bool SameFloat(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    uint32_t x, y;
    std::memcpy(&x, &a, 4);
    std::memcpy(&y, &b, 4);
    return x == y;
}

// The whole pixel block, for checks that nothing outside a region changed.
inline std::vector<char> Bytes(const IplImage* image) {
    return std::vector<char>(image->imageData, image->imageData + image->imageSize);
}

// Fills every byte of the block with a pattern that depends on its position.
inline void FillPattern(IplImage* image, int seed) {
    for (int i = 0; i < image->imageSize; ++i) {
        image->imageData[i] = static_cast<char>((i * 37 + seed * 101 + 11) & 0xFF);
    }
}

// Integer quotient with the library's choices: 0 for a zero divisor; the 64-bit quotient keeps
// INT_MIN / -1 exact, so narrowing it gives the wrapped value.
inline int64_t ReferenceQuotient(int64_t a, int64_t b) { return b == 0 ? 0 : a / b; }

// Rows are long enough for the vector body of the loops as well as its remainder; short tables
// are repeated to this length.
constexpr int kRowLength = 103;

// One element and one constant of an operation of an image and a constant.
struct ScalarCase {
    int depth;
    double element;
    int value;
    bool valueFirst;
    double expected;
};

// Runs call(source, destination, value, valueFirst) on a row holding each case's element and
// checks every element of the result.
template <size_t N, typename Call>
void CheckScalarCases(const ScalarCase (&cases)[N], Call call) {
    for (const ScalarCase& c : cases) {
        SCOPED_TRACE(testing::Message() << DepthName(c.depth) << " element " << c.element
                                        << " value " << c.value << " valueFirst " << c.valueFirst);
        ImagePtr s = MakeRow(c.depth, std::vector<double>(kRowLength, c.element));
        ImagePtr d = MakeImage(c.depth, kRowLength, 1);
        call(s.get(), d.get(), c.value, c.valueFirst);
        for (int i = 0; i < kRowLength; ++i) EXPECT_EQ(Get(d.get(), 0, i), c.expected) << i;
    }
}

// Runs call(source, destination, value, valueFirst) on every element of the 8- and 16-bit
// depths (the list wide for 32s) with each constant in both orders; matches(depth, element,
// value, valueFirst, result) tells whether a result is right.
template <size_t N, typename Call, typename Matches>
void CheckEveryElementWithConstants(const int (&values)[N], const std::vector<int64_t>& wide,
                                    Call call, Matches matches) {
    for (int depth : kIntegerDepths) {
        const std::vector<double> elements = EveryElement(depth, wide);
        ImagePtr s = MakeRow(depth, elements);
        ImagePtr d = MakeImage(depth, static_cast<int>(elements.size()), 1);
        for (int value : values) {
            for (bool valueFirst : {false, true}) {
                SCOPED_TRACE(testing::Message() << DepthName(depth) << " value " << value
                                                << " valueFirst " << valueFirst);
                call(s.get(), d.get(), value, valueFirst);
                int mismatches = 0;
                for (size_t i = 0; i < elements.size(); ++i) {
                    const int64_t e = static_cast<int64_t>(Get(s.get(), 0, static_cast<int>(i)));
                    const double got = Get(d.get(), 0, static_cast<int>(i));
                    if (!matches(depth, e, value, valueFirst, got) && ++mismatches <= 3) {
                        ADD_FAILURE() << "element " << e << " gave " << got;
                    }
                }
                EXPECT_EQ(mismatches, 0);
            }
        }
    }
}

}  // namespace arith_test

#endif  // KIV_TESTS_ARITH_TEST_UTIL_H
