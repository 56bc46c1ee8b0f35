// Allocation failure: each operation is run with its first, second, third ... allocation
// failing. A load then returns false, any other operation may throw std::bad_alloc, and in
// either case every object (and every file) is exactly as it was before the call.
#include <dirent.h>
#include <gtest/gtest.h>
#include <kiv/image.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/core_internal.h"
#include "injector.h"

namespace {

// A folder of each test's own: ctest runs the tests of this program at the same time, and one
// test lists its folder.
std::string Scratch() {
    const char* dir = std::getenv("KIV_TEST_TMP");
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
                             "/alloc_" + (test != nullptr ? test->name() : "none") + "_" +
                             std::to_string(getpid());
    std::filesystem::create_directories(path);
    return path;
}

std::string ReadFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return "<missing>";
    std::string bytes;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) bytes.append(chunk, n);
    std::fclose(f);
    return bytes;
}

std::set<std::string> Listing() {
    std::set<std::string> names;
    DIR* dir = opendir(Scratch().c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = readdir(dir)) names.insert(entry->d_name);
    closedir(dir);
    return names;
}

// Names formed before any trial, so that no allocation of the test itself is counted.
const char* File(const char* leaf) {
    static std::vector<std::string>* names = new std::vector<std::string>;
    for (const std::string& name : *names) {
        if (name.size() > std::strlen(leaf) &&
            name.compare(name.size() - std::strlen(leaf), std::string::npos, leaf) == 0) {
            return name.c_str();
        }
    }
    names->reserve(16);
    names->push_back(Scratch() + "/" + leaf);
    return names->back().c_str();
}

// Everything a caller can observe of an object.
std::string Describe(const CKivImgBase& image) {
    const IplImage* h = image.GetIplImageConst();
    std::ostringstream out;
    out << image.GetType() << ' ' << h->width << 'x' << h->height << 'x' << h->nChannels << ' '
        << h->depth << ' ' << h->widthStep << ' ' << h->imageSize << ' '
        << std::string(h->colorModel, 4) << std::string(h->channelSeq, 4);
    if (h->roi != nullptr) {
        out << " roi " << h->roi->coi << ' ' << h->roi->xOffset << ' ' << h->roi->yOffset << ' '
            << h->roi->width << ' ' << h->roi->height;
    }
    if (h->imageData != nullptr) out << ' ' << std::string(h->imageData, h->imageSize);
    return out.str();
}

void Fill(CKivImgBase& image, int seed) {
    char* p = image.GetBuffer();
    for (int i = 0; i < image.GetBufferSize(); ++i) p[i] = static_cast<char>(i * 7 + seed);
}

// The objects and files an operation works on: a has a region and shares its body with b;
// c is another type and size with a region; the files hold pictures and records of c.
struct Fixture {
    CKivImgBase a{6, 4, 2, eIpl8u};
    CKivImgBase b{eIpl8u};
    CKivImgBase c{3, 5, 1, eIpl32f};
    CKivImgTempl<unsigned char, 8> typed{4, 4, 1};
    CKivImgTempl<unsigned char, 8> typedShare;
    std::istringstream record{ReadFile(File("in.bin"))};

    Fixture() {
        Fill(a, 1);
        a.SetROI(1, 1, 3, 2, 0);
        b = a;
        Fill(c, 2);
        c.SetROI(0, 1, 2, 3, 0);
        Fill(typed, 3);
        typedShare = typed;
    }

    std::string State() const {
        std::string s = Describe(a) + '|' + Describe(b) + '|' + Describe(c) + '|' +
                        Describe(typed) + '|' + Describe(typedShare);
        s += a.GetBufferConst() == b.GetBufferConst() ? " shared" : " apart";
        for (const std::string& name : Listing()) {
            if (name[0] != '.') s += '|' + name + ':' + ReadFile(Scratch() + "/" + name);
        }
        for (const std::string& name : Listing()) s += '|' + name;  // no file left beside
        return s;
    }
};

// The files the loads read and the saves replace, written once.
void WriteFiles() {
    CKivImgBase picture(5, 3, 3, eIpl8u);
    Fill(picture, 9);
    ASSERT_TRUE(picture.SaveImage("%s", File("in.bmp")));
    ASSERT_TRUE(picture.SaveBinary("%s", File("in.bin")));
    ASSERT_TRUE(picture.SaveRawFile("%s", File("in.raw")));
    std::FILE* text = std::fopen(File("in.txt"), "w");
    std::fputs("1 2 3\n4 5 6\n", text);
    std::fclose(text);
    for (const char* leaf : {"out.bmp", "out.bin", "out.raw", "out_0.txt", "out_1.txt"}) {
        std::FILE* old = std::fopen(File(leaf), "w");
        std::fputs("the old file", old);
        std::fclose(old);
    }
}

struct Operation {
    const char* name;
    bool load;  // reports failure by returning false, never throws
    std::function<bool(Fixture&)> run;
};

const std::vector<Operation>& Operations() {
    static const std::vector<Operation> operations = {
        {"assignment within a type", false, [](Fixture& f) { return (f.a = f.b), true; }},
        {"assignment across types", false, [](Fixture& f) { return (f.a = f.c), true; }},
        {"assignment across types, same size", false,
         [](Fixture& f) {
             CKivImgBase same(6, 4, 2, eIpl16s);
             Fill(same, 5);
             return (f.a = same), true;
         }},
        {"AssignCopy", false, [](Fixture& f) { return f.a.AssignCopy(f.c), true; }},
        {"AssignCopy onto itself", false, [](Fixture& f) { return f.a.AssignCopy(f.a), true; }},
        {"AssignCopy into a private body", false,
         [](Fixture& f) { return f.c.AssignCopy(f.a), true; }},
        {"typed image from another type", false,
         [](Fixture& f) {
             f.typedShare = f.c;
             return true;
         }},
        {"GetBuffer on a shared body", false, [](Fixture& f) { return f.a.GetBuffer(), true; }},
        {"GetBuffer at a pixel", false, [](Fixture& f) { return f.a.GetBuffer(1, 1), true; }},
        {"GetIplImage", false, [](Fixture& f) { return f.a.GetIplImage(), true; }},
        {"roiBuffer", false, [](Fixture& f) { return f.a.roiBuffer(), true; }},
        {"Pixel of a typed image", false,
         [](Fixture& f) { return *f.typed.Pixel(1, 2, 0) = 99, true; }},
        {"SetROI on a shared body", false,
         [](Fixture& f) { return f.a.SetROI(0, 0, 2, 2, 1), true; }},
        {"SetROI, first region", false,
         [](Fixture& f) { return f.typed.SetROI(0, 0, 2, 2, 0), true; }},
        {"SetSafeROI", false, [](Fixture& f) { return f.b.SetSafeROI(-1, -1, 9, 9, 0), true; }},
        {"Assign", false, [](Fixture& f) { return f.a.Assign(3), true; }},
        {"SetColorModel", false,
         [](Fixture& f) { return f.a.SetColorModel("RGBA", "BGRA"), true; }},
        {"Allocate, new size", false,
         [](Fixture& f) { return f.a.Allocate(9, 9, 1, true, nullptr, nullptr), true; }},
        {"Allocate, same size", false,
         [](Fixture& f) { return f.a.Allocate(6, 4, 2, true, nullptr, nullptr), true; }},
        {"Allocate from text", false, [](Fixture& f) { return f.a.Allocate("1 2; 3 4"), true; }},
        {"Attach", false,
         [](Fixture& f) {
             IplImage* header = kivCreateImage(eIpl8u, 2, 2, 1, true, nullptr, nullptr);
             try {
                 f.a.Attach(header);
             } catch (...) {
                 kivDeallocate(header, KIV_FREE_ALL);
                 throw;
             }
             return true;
         }},
        {"Detach", false,
         [](Fixture& f) {
             kivDeallocate(f.a.Detach(), KIV_FREE_ALL);
             return true;
         }},
        {"LoadImage", true, [](Fixture& f) { return f.a.LoadImage("%s", File("in.bmp")); }},
        {"LoadImage into floats", true,
         [](Fixture& f) { return f.c.LoadImage("%s", File("in.bmp")); }},
        {"LoadBinary", true, [](Fixture& f) { return f.a.LoadBinary("%s", File("in.bin")); }},
        {"stream input", true, [](Fixture& f) { return static_cast<bool>(f.record >> f.a); }},
        {"LoadRawFile", true,
         [](Fixture& f) { return f.a.LoadRawFile(5, 3, 3, "%s", File("in.raw")); }},
        {"LoadFromText", true, [](Fixture& f) { return f.c.LoadFromText("%s", File("in.txt")); }},
        {"SaveImage", false, [](Fixture& f) { return f.a.SaveImage("%s", File("out.bmp")); }},
        {"SaveImage from floats", false,
         [](Fixture& f) { return f.c.SaveImage("%s", File("out.bmp")); }},
        {"SaveBinary", false, [](Fixture& f) { return f.a.SaveBinary("%s", File("out.bin")); }},
        {"SaveRawFile", false, [](Fixture& f) { return f.a.SaveRawFile("%s", File("out.raw")); }},
        {"SaveToText", false, [](Fixture& f) { return f.a.SaveToText("%s", File("out.txt")); }},
    };
    return operations;
}

TEST(AllocationFailure, EveryOperationLeavesEveryObjectAsItWas) {
    WriteFiles();
    for (const Operation& op : Operations()) {
        SCOPED_TRACE(op.name);
        // The clean run: its result and the state it leaves, restored for the trials.
        std::string expected;
        bool result;
        {
            WriteFiles();
            Fixture f;
            result = op.run(f);
            expected = f.State();
        }
        int failures = 0;
        for (long n = 1;; ++n) {
            WriteFiles();
            Fixture f;
            const std::string before = f.State();
            bool returned = false;
            bool threw = false;
            alloc_test::Arm(n);
            try {
                returned = op.run(f);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            const bool injected = alloc_test::Disarm();
            const std::string after = f.State();
            if (!injected) {
                EXPECT_EQ(returned, result);
                EXPECT_EQ(after, expected);
                break;
            }
            ++failures;
            SCOPED_TRACE("allocation " + std::to_string(n) + " failed");
            if (threw) {
                EXPECT_FALSE(op.load) << "a load threw";
                ASSERT_EQ(after, before);
            } else if (returned != result) {
                ASSERT_FALSE(returned);
                ASSERT_EQ(after, before);
            } else {
                // The failure was absorbed (a buffer it could do without): the clean result.
                ASSERT_EQ(after, expected);
            }
        }
        // Every operation but sharing a body allocates. (Under valgrind, whose operator new
        // takes the place of the one here, the saves allocate only through it.)
        const char* preload = std::getenv("LD_PRELOAD");
        const bool valgrind = preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
        if (std::strcmp(op.name, "assignment within a type") != 0 && !valgrind) {
            EXPECT_GT(failures, 0);
        }
    }
}

// A record announcing a block of 1 GiB in 112 bytes makes no allocation of that size: a file's
// length is checked first, and from a stream the block grows as bytes arrive.
TEST(AllocationFailure, RecordsCannotDemandMoreThanTheirBytes) {
    CKivImgBase source(16, 16, 1, eIpl8u);
    std::ostringstream out;
    out << source;
    std::string record = out.str().substr(0, 112);
    const int width = 1 << 15;  // 32768 x 32768 bytes
    for (int offset : {40, 44}) {
        for (int k = 0; k < 4; ++k) record[offset + k] = static_cast<char>(width >> (8 * k));
    }
    std::FILE* file = std::fopen(File("huge.bin"), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(record.data(), 1, record.size(), file);
    std::fclose(file);

    CKivImgBase image(eIpl8u);
    std::istringstream in(record);
    alloc_test::Arm(0x7FFFFFFF);
    in >> image;
    alloc_test::Disarm();
    EXPECT_TRUE(in.fail());
    EXPECT_LE(alloc_test::Largest(), 1u << 16);
    alloc_test::Arm(0x7FFFFFFF);
    EXPECT_FALSE(image.LoadBinary("%s", File("huge.bin")));
    alloc_test::Disarm();
    EXPECT_LE(alloc_test::Largest(), 1u << 16);
    EXPECT_TRUE(image.IsEmpty());
    std::remove(File("huge.bin"));
}

// An image from text costs memory in proportion to the text: 100,000 rows of one cell allocate
// a few dozen bytes per byte of text, the image's own 32-byte rows included (not a token array
// of fixed room per row).
TEST(AllocationFailure, TextCostsMemoryInProportionToItsLength) {
    std::string text;
    for (int k = 0; k < 100000; ++k) text += "1;";
    CKivImgBase image(eIpl8u);
    alloc_test::Arm(0x7FFFFFFF);
    image.Allocate(text.c_str());
    alloc_test::Disarm();
    ASSERT_EQ(image.GetYSize(), 100000);
    EXPECT_LT(alloc_test::Total(), 64 * text.size());
}

}  // namespace
