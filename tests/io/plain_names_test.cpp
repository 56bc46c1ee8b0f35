// The load and save members that take a file's name as a std::string: the name is used as it
// stands ('%' and all), within the same 259 characters as a formatted one.
#include <gtest/gtest.h>
#include <kiv/image.h>

#include <string>

#include "files_util.h"

namespace {

using files_test::Exists;
using files_test::ScratchDir;
using files_test::TempPath;

typedef CKivImgTempl<unsigned char, 8> Bytes;

// One save and its load through the std::string members.
struct Route {
    const char* what;
    const char* extension;
    bool (*save)(const Bytes&, const std::string&);
    bool (*load)(Bytes&, const std::string&);
};

const Route kRoutes[] = {
    {"picture", ".pgm", [](const Bytes& i, const std::string& n) { return i.SaveImage(n); },
     [](Bytes& i, const std::string& n) { return i.LoadImage(n); }},
    {"raw file", ".raw", [](const Bytes& i, const std::string& n) { return i.SaveRawFile(n); },
     [](Bytes& i, const std::string& n) { return i.LoadRawFile(5, 3, 1, n); }},
    {"binary record", ".kiv",
     [](const Bytes& i, const std::string& n) { return i.SaveBinary(n); },
     [](Bytes& i, const std::string& n) { return i.LoadBinary(n); }},
    {"text", ".txt", [](const Bytes& i, const std::string& n) { return i.SaveToText(n); },
     [](Bytes& i, const std::string& n) { return i.LoadFromText(n); }},
};

Bytes Picture() {
    Bytes picture(5, 3, 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) *picture.Pixel(x, y, 0) = static_cast<unsigned char>(x * 40 + y);
    return picture;
}

void ExpectPicture(const Bytes& image) {
    ASSERT_EQ(image.GetXSize(), 5);
    ASSERT_EQ(image.GetYSize(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(*image.Pixel(x, y, 0), x * 40 + y) << x << "," << y;
}

TEST(PlainNames, PercentSignsAreCharactersOfTheName) {
    const Bytes picture = Picture();
    for (const Route& route : kRoutes) {
        SCOPED_TRACE(route.what);
        // As formats these would need arguments (and %n would write through one).
        for (const std::string leaf : {"100%done", "%s%n%d%%x"}) {
            const std::string name = TempPath(leaf + route.extension);
            ASSERT_TRUE(route.save(picture, name)) << name;
            EXPECT_TRUE(Exists(name)) << name;
            Bytes back;
            ASSERT_TRUE(route.load(back, name)) << name;
            ExpectPicture(back);
        }
    }
}

TEST(PlainNames, AtMost259CharactersAndNoZeroByte) {
    const Bytes picture = Picture();
    for (const Route& route : kRoutes) {
        SCOPED_TRACE(route.what);
        const std::string head = ScratchDir() + "/";
        ASSERT_LT(head.size() + 8, 200u);
        const std::string ext = route.extension;
        const std::string longest = head + std::string(259 - head.size() - ext.size(), 'p') + ext;
        const std::string tooLong = head + std::string(260 - head.size() - ext.size(), 'p') + ext;
        ASSERT_EQ(longest.size(), 259u);
        ASSERT_TRUE(route.save(picture, longest));
        Bytes back;
        ASSERT_TRUE(route.load(back, longest));
        ExpectPicture(back);

        EXPECT_FALSE(route.save(picture, tooLong));
        EXPECT_FALSE(Exists(tooLong));
        // Cut at the zero byte, the name would be that of the file just written.
        const std::string cut = longest + std::string(1, '\0') + "x";
        EXPECT_FALSE(route.save(Bytes(2, 2, 1), cut));
        Bytes other(2, 2, 1);
        const char* buffer = other.GetBufferConst();
        EXPECT_FALSE(route.load(other, tooLong));
        EXPECT_FALSE(route.load(other, cut));
        EXPECT_EQ(other.GetBufferConst(), buffer);
        EXPECT_EQ(other.GetXSize(), 2);
        back = Bytes();
        ASSERT_TRUE(route.load(back, longest));  // still the first file
        ExpectPicture(back);
    }
}

}  // namespace
