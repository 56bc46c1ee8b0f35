// Text image files and images built from text in memory.
#include <gtest/gtest.h>
#include <kiv/image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "files_util.h"
#include "io/text_internal.h"

namespace {

using files_test::Element;
using files_test::Exists;
using files_test::ReadText;
using files_test::SetElement;
using files_test::TempPath;

// Sets a one-channel image from rows of values.
void Draw(CKivImgBase& image, const std::vector<std::vector<double>>& rows) {
    // There must be at least one row, and the first one sets the width; a longer row after it
    // would address columns outside the image.
    image.Allocate(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), 1, true,
                   nullptr, nullptr);
    for (size_t y = 0; y < rows.size(); ++y) {
        for (size_t x = 0; x < rows[y].size(); ++x) {
            // Values travel as double, which holds each 32-bit integer and each float exactly, so
            // the same kind of table serves all the pixel types used here.
            SetElement(image, static_cast<int>(x), static_cast<int>(y), 0, rows[y][x]);
        }
    }
}

// A failed ASSERT in here leaves only this helper; the calling test carries on with its next
// statement.
void ExpectValues(const CKivImgBase& image, const std::vector<std::vector<double>>& rows) {
    ASSERT_EQ(image.GetCSize(), 1);
    ASSERT_EQ(image.GetYSize(), static_cast<int>(rows.size()));
    for (size_t y = 0; y < rows.size(); ++y) {
        // The width is compared for each expected row before its cells are read, so a table with
        // uneven rows fails instead of reading outside the image.
        ASSERT_EQ(image.GetXSize(), static_cast<int>(rows[y].size()));
        for (size_t x = 0; x < rows[y].size(); ++x) {
            EXPECT_EQ(Element(image, static_cast<int>(x), static_cast<int>(y), 0), rows[y][x])
                << "at (" << x << ", " << y << ")";
        }
    }
}

TEST(TextFile, OneChannelFileByteForByte) {
    CKivImgBase image(eIpl8u);
    Draw(image, {{1, 2}, {3, 4}});
    const std::string base = TempPath("two");
    ASSERT_TRUE(image.SaveToText("%s.txt", base.c_str()));
    // Each cell has two spaces in front, each row ends with a newline, and one blank line closes
    // the file.
    EXPECT_EQ(ReadText(base + ".txt"), "  1  2\n  3  4\n\n");
    // A single channel is written under the caller's name as it is, without a channel number.
    EXPECT_FALSE(Exists(base + "_0.txt"));
}

TEST(TextFile, SignedAndFloatValuesByteForByte) {
    struct Case {
        eIplBase_Type type;
        std::vector<std::vector<double>> rows;
        const char* text;
    };
    // The integer rows include limits of their types, which catches a wrong sign or width. Floats
    // take the form of printf's %e with six decimals, so 1e-7 becomes 1.000000e-07.
    const Case cases[] = {
        {eIpl8s, {{-128, 127, 0}}, "  -128  127  0\n\n"},
        {eIpl16u, {{65535}, {7}}, "  65535\n  7\n\n"},
        {eIpl16s, {{-32768, 32767}}, "  -32768  32767\n\n"},
        {eIpl32s, {{-2147483648.0, 2147483647.0}}, "  -2147483648  2147483647\n\n"},
        {eIpl32f,
         {{1.5, -0.25}, {0, 1e-7}},
         "  1.500000e+00  -2.500000e-01\n  0.000000e+00  1.000000e-07\n\n"},
        {eIpl32fPacked, {{3}}, "  3.000000e+00\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CKivImgBase image(c.type);
        Draw(image, c.rows);
        // All cases use one path, so the exact comparison also shows that a save replaces what the
        // previous case wrote.
        const std::string path = TempPath("values.txt");
        ASSERT_TRUE(image.SaveToText("%s", path.c_str()));
        EXPECT_EQ(ReadText(path), c.text);
    }
}

TEST(TextFile, OneFilePerChannel) {
    CKivImgBase image(2, 2, 3, eIpl8u);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            // The digits name the place of the value: channel 2, row 1, column 1 gives 211. That
            // is the largest one and still fits in 8 bits.
            for (int c = 0; c < 3; ++c) SetElement(image, x, y, c, 100 * c + 10 * y + x);
        }
    }
    const std::string base = TempPath("rgb");
    // The extension comes from an argument, so the channel number has to be put into the finished
    // name, before its extension, and not into the format string.
    ASSERT_TRUE(image.SaveToText("%s.%s", base.c_str(), "dat"));
    EXPECT_FALSE(Exists(base + ".dat"));
    EXPECT_EQ(ReadText(base + "_0.dat"), "  0  1\n  10  11\n\n");
    EXPECT_EQ(ReadText(base + "_1.dat"), "  100  101\n  110  111\n\n");
    EXPECT_EQ(ReadText(base + "_2.dat"), "  200  201\n  210  211\n\n");

    CKivImgBase channel(eIpl8u);
    // Loading has no channel numbering of its own: the caller names one file and gets a
    // one-channel image.
    ASSERT_TRUE(channel.LoadFromText("%s_%d.dat", base.c_str(), 1));
    ExpectValues(channel, {{100, 101}, {110, 111}});
}

TEST(TextFile, IntegerTypesRoundTrip) {
    const std::vector<std::pair<eIplBase_Type, std::vector<std::vector<double>>>> cases = {
        {eIpl8u, {{0, 255, 17}, {1, 2, 3}}},
        {eIpl8s, {{-128, 127, -1}, {0, 5, -6}}},
        {eIpl16u, {{0, 65535, 40000}}},
        {eIpl16s, {{-32768, 32767}, {-1, 1}, {300, -300}}},
        {eIpl32s, {{-2147483648.0, 2147483647.0, -123456789}}},
        {eIpl32sPacked, {{-2147483648.0, 2147483647.0}, {0, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.first));
        CKivImgBase image(c.first);
        Draw(image, c.second);
        const std::string path = TempPath("ints.txt");
        ASSERT_TRUE(image.SaveToText("%s", path.c_str()));
        // The text does not record a pixel type, so the object that loads it has to be made with
        // the right one.
        CKivImgBase loaded(c.first);
        ASSERT_TRUE(loaded.LoadFromText("%s", path.c_str()));
        EXPECT_EQ(loaded.GetDepth(), image.GetDepth());
        ExpectValues(loaded, c.second);
    }
}

TEST(TextFile, FloatsRoundTripToSixDigitsAfterThePoint) {
    // Each value needs the seventh significant digit: a shorter format loses it.
    const std::vector<double> values = {1.2345678,  -9.8765432e-12, 3.1415926e20, 65504.127,
                                        -1.0000004, 7.7777777e-30,  0.0,          -2.5e38};
    CKivImgBase image(eIpl32f);
    Draw(image, {values});
    const std::string path = TempPath("floats.txt");
    ASSERT_TRUE(image.SaveToText("%s", path.c_str()));
    CKivImgBase loaded(eIpl32f);
    ASSERT_TRUE(loaded.LoadFromText("%s", path.c_str()));
    ASSERT_EQ(loaded.GetXSize(), static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
        // The reference is the value after rounding to float, since that is what the image held
        // when it was written.
        const double stored = static_cast<float>(values[i]);
        const double back = Element(loaded, static_cast<int>(i), 0, 0);
        // Half a unit in the sixth decimal of the mantissa, plus the float rounding.
        EXPECT_NEAR(back, stored, std::fabs(stored) * (5e-7 + 1.2e-7)) << "value " << i;
    }
}

TEST(TextFile, LoadsTextLayouts) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<std::vector<double>> rows;  // expected image (ignored when not ok)
    };
    // Newline, carriage return and form feed each end a row, blank rows are dropped, and a run of
    // spaces counts as one separator. In the tab case "1<tab>2" is therefore one cell, and its
    // number stops at the tab. Rows with different cell counts make the load fail.
    const Case cases[] = {
        {"  1  2\n  3  4\n\n", true, {{1, 2}, {3, 4}}},
        {"1 2\r\n3 4\r\n", true, {{1, 2}, {3, 4}}},
        {"\n\n5   6   7\f8 9 10\r", true, {{5, 6, 7}, {8, 9, 10}}},
        {"1\t2\n3\t4\n", true, {{1}, {3}}},  // tabs do not separate cells
        {"12", true, {{12}}},
        {"1 2\n3\n", false, {}},
        {"1 2 3\n4 5\n6 7 8\n", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = TempPath("layout.txt");
        files_test::WriteText(path, c.text);
        // Starting with two channels shows both outcomes: a good text has to leave one channel,
        // and a bad one has to leave both with their value of 50.
        CKivImgBase image(3, 1, 2, eIpl8u);
        image.Assign(50);
        const char* buffer = image.GetBufferConst();
        EXPECT_EQ(image.LoadFromText("%s", path.c_str()), c.ok);
        if (c.ok) {
            ExpectValues(image, c.rows);
        } else {
            // An unchanged pointer shows that the row lengths were checked before the old image
            // was given up.
            EXPECT_EQ(image.GetBufferConst(), buffer);
            EXPECT_EQ(image.GetXSize(), 3);
            EXPECT_EQ(image.GetCSize(), 2);
            EXPECT_EQ(Element(image, 2, 0, 1), 50);
        }
    }
}

TEST(TextFile, EmptyFileEmptiesAndMissingFileKeeps) {
    const std::string path = TempPath("empty.txt");
    // No cell at all, also when blank rows are there: the object is emptied.
    for (const char* text : {"", "\n\n\r\f", "  \n \n"}) {
        SCOPED_TRACE(text);
        files_test::WriteText(path, text);
        // The object starts with pixels, so the sizes of 0 below are the work of the load.
        CKivImgBase image(2, 2, 1, eIpl16s);
        EXPECT_TRUE(image.LoadFromText("%s", path.c_str()));
        EXPECT_TRUE(image.IsEmpty());
        EXPECT_EQ(image.GetXSize(), 0);
        EXPECT_EQ(image.GetYSize(), 0);
    }
    CKivImgBase kept(2, 2, 1, eIpl16s);
    kept.Assign(3);
    // A text file that cannot be opened leaves the object alone, unlike LoadRawFile, which then
    // leaves a zero image of the requested size.
    EXPECT_FALSE(kept.LoadFromText("%s/none_%d.txt", files_test::ScratchDir().c_str(), 1));
    EXPECT_EQ(kept.GetXSize(), 2);
    EXPECT_EQ(Element(kept, 1, 1, 0), 3);
}

TEST(TextFile, ReadOnlyFileLoads) {
    const std::string path = TempPath("readonly.txt");
    // WriteText could not replace a copy that an interrupted run left with mode 0444.
    std::remove(path.c_str());
    files_test::WriteText(path, "  9  8\n");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    CKivImgBase image(eIpl32s);
    EXPECT_TRUE(image.LoadFromText("%s", path.c_str()));
    ExpectValues(image, {{9, 8}});
    chmod(path.c_str(), 0644);
}

TEST(TextFile, LoadReplacesASharedBodyOnlyInThisObject) {
    const std::string path = TempPath("shared.txt");
    files_test::WriteText(path, "1 2\n3 4\n");
    CKivImgBase a(2, 2, 1, eIpl8u);
    a.Assign(7);
    CKivImgBase b(a);
    // The text has the size of the image that b was copied from, so writing into the existing
    // buffer would be possible and would reach a if the two share it.
    ASSERT_TRUE(b.LoadFromText("%s", path.c_str()));
    ExpectValues(b, {{1, 2}, {3, 4}});
    ExpectValues(a, {{7, 7}, {7, 7}});
}

TEST(TextFile, SavesWithoutAUsableExtensionFail) {
    CKivImgBase image(2, 2, 1, eIpl8u);
    const std::string dir = files_test::ScratchDir();
    // The extension is required even for one channel, whose name gets no number, and the refusal
    // must not leave a file behind.
    EXPECT_FALSE(image.SaveToText("%s/files_noext", dir.c_str()));
    EXPECT_FALSE(Exists(dir + "/files_noext"));
    // The only dot of this name belongs to the folder, so the file name itself has no extension.
    EXPECT_FALSE(image.SaveToText("%s/files_dir.d/name", dir.c_str()));
    EXPECT_FALSE(image.SaveToText("%s/no/such/dir/x.txt", dir.c_str()));
    EXPECT_FALSE(image.SaveToText(nullptr));
}

TEST(TextFile, FailedWritesReturnFalse) {
    // One channel goes to the caller's name and two go to numbered names, so both ways of naming
    // are taken through a failing write.
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const std::string base = TempPath("full" + std::to_string(channels));
        std::vector<std::string> links;
        if (channels == 1) {
            links.push_back(base + ".txt");
        } else {
            links.push_back(base + "_0.txt");
            links.push_back(base + "_1.txt");
        }
        for (const std::string& link : links) {
            std::remove(link.c_str());
            // The links stand where the save will create its files: opening them works, but the
            // device behind them has no space. An existing name would make symlink fail, hence the
            // remove before it.
            ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
        }
        // Each channel has 1600 cells of 14 characters, as in "  1.250000e+00", which makes 22400
        // characters plus the line ends.
        CKivImgBase image(40, 40, channels, eIpl32f);
        image.Assign(1.25f);
        EXPECT_FALSE(image.SaveToText("%s.txt", base.c_str()));
        // A link left behind would send later saves under this name to the full device.
        for (const std::string& link : links) std::remove(link.c_str());
    }
}

TEST(TextFile, NamesLongerThan259CharactersTouchNothing) {
    const std::string dir = files_test::ScratchDir() + "/";
    if (dir.size() > 200) GTEST_SKIP() << "scratch folder path too long";
    // Channel names are the caller's name plus "_<c>": with 259 - 2 characters, channels 0 to 9
    // fit and channel 10 does not, so nothing at all may be written.
    const std::string base = dir + std::string(259 - 2 - 4 - dir.size(), 'n');
    CKivImgBase image(1, 1, 11, eIpl8u);
    // Files from an earlier run would be taken for output of the save below.
    for (int c = 0; c <= 10; ++c) std::remove((base + "_" + std::to_string(c) + ".txt").c_str());
    EXPECT_FALSE(image.SaveToText("%s.txt", base.c_str()));
    for (int c = 0; c <= 10; ++c) {
        // Channels 0 to 9 have usable names, so their absence shows that all names are checked
        // before the first file is written.
        EXPECT_FALSE(Exists(base + "_" + std::to_string(c) + ".txt")) << "channel " << c;
    }

    // Without channel 10 the same base works, so the refusal above was due to that one name.
    CKivImgBase ten(1, 1, 10, eIpl8u);
    EXPECT_TRUE(ten.SaveToText("%s.txt", base.c_str()));
    EXPECT_TRUE(Exists(base + "_9.txt"));
    for (int c = 0; c <= 10; ++c) std::remove((base + "_" + std::to_string(c) + ".txt").c_str());

    // The caller's own name past 259 characters.
    const std::string longName = dir + std::string(260 - dir.size(), 'm');
    CKivImgBase one(1, 1, 1, eIpl8u);
    // One channel gets no number, so here the limit meets the caller's name itself: 256 + 4 = 260
    // characters. Cut to 259 it would end in ".tx", which is the name looked for next.
    EXPECT_FALSE(one.SaveToText("%s", (longName.substr(0, 256) + ".txt").c_str()));
    EXPECT_FALSE(Exists(longName.substr(0, 256) + ".tx"));
    EXPECT_FALSE(one.LoadFromText("%s", (longName.substr(0, 256) + ".txt").c_str()));
    EXPECT_EQ(one.GetXSize(), 1);
}

TEST(TextFile, WritesThePixelsOfAnAttachedHeaderByItsDepth) {
    // An 8u record loaded into a float object keeps depth 8: its bytes are written as bytes.
    CKivImgBase bytes(eIpl8u);
    Draw(bytes, {{250, 3}});
    const std::string record = TempPath("u8.bin");
    ASSERT_TRUE(bytes.SaveBinary("%s", record.c_str()));
    CKivImgBase floats(eIpl32f);
    ASSERT_TRUE(floats.LoadBinary("%s", record.c_str()));
    ASSERT_EQ(floats.GetDepth(), 8);
    const std::string path = TempPath("u8.txt");
    // The width is 2 pixels of one byte each; reading them by the type of the object would take 4
    // bytes per pixel and run past them. The 250 also shows that the bytes are printed as
    // unsigned.
    ASSERT_TRUE(floats.SaveToText("%s", path.c_str()));
    EXPECT_EQ(ReadText(path), "  250  3\n\n");
}

TEST(TextFile, TextReplacesAnAttachedHeaderOfAnotherDepth) {
    // The float object holds an 8u header of exactly the text's size: the cells must land in a
    // float image, not be written as floats into the rows of bytes.
    CKivImgBase bytes(eIpl8u);
    Draw(bytes, std::vector<std::vector<double>>(2, std::vector<double>(32, 9)));
    const std::string record = TempPath("u8x32.bin");
    ASSERT_TRUE(bytes.SaveBinary("%s", record.c_str()));
    std::string line;
    for (int x = 0; x < 32; ++x) line += "  " + std::to_string(x) + ".5";
    const std::string path = TempPath("f32x32.txt");
    files_test::WriteText(path, line + "\n" + line + "\n\n");
    std::vector<double> row;
    // Halves are exact in float, so the cells can be compared without a tolerance.
    for (int x = 0; x < 32; ++x) row.push_back(x + 0.5);

    // Text from a file and text from memory are both checked, each starting from a freshly loaded
    // 8-bit header.
    for (bool fromFile : {true, false}) {
        SCOPED_TRACE(fromFile ? "LoadFromText" : "Allocate(text)");
        CKivImgBase floats(eIpl32f);
        ASSERT_TRUE(floats.LoadBinary("%s", record.c_str()));
        ASSERT_EQ(floats.GetDepth(), 8);
        if (fromFile) {
            ASSERT_TRUE(floats.LoadFromText("%s", path.c_str()));
        } else {
            // In memory a semicolon separates the rows where the file has a newline.
            floats.Allocate((line + ";" + line).c_str());
        }
        EXPECT_EQ(floats.GetDepth(), 32);
        // 32 floats take 128 bytes, whereas the pixels of a row in the old header took 32.
        EXPECT_EQ(floats.GetWidthStep(), 128);
        ExpectValues(floats, {row, row});
    }
}

TEST(TextInMemory, RowsBySemicolonCellsBySpacesAndTabs) {
    struct Case {
        const char* text;
        bool changes;
        std::vector<std::vector<double>> rows;
    };
    // Here tabs separate cells as spaces do, unlike in a file, and empty rows between semicolons
    // are dropped. "1\n2;3 4" is refused because its first row has one cell and its second has
    // two.
    const Case cases[] = {
        {"1 2 3;4 5 6", true, {{1, 2, 3}, {4, 5, 6}}},
        {"1\t2;\t3 \t 4;", true, {{1, 2}, {3, 4}}},
        {";;7;;", true, {{7}}},
        {"1 2 3;4 5", false, {}},
        {"1\n2;3 4", false, {}},  // a newline is part of a cell here: "1\n2" is one cell
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CKivImgBase image(2, 2, 3, eIpl8u);
        image.Assign(11);
        const char* buffer = image.GetBufferConst();
        // The outcome is read from the image alone: uneven rows must leave the buffer, the
        // channels and the pixels as they were.
        image.Allocate(c.text);
        if (c.changes) {
            ExpectValues(image, c.rows);
        } else {
            EXPECT_EQ(image.GetBufferConst(), buffer);
            EXPECT_EQ(image.GetCSize(), 3);
            EXPECT_EQ(Element(image, 1, 1, 2), 11);
        }
    }
    CKivImgBase image(2, 2, 1, eIpl32f);
    // Separators without any cell are not an error; they empty the object, as a blank file does.
    image.Allocate(" ;;; \t");
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_EQ(image.GetYSize(), 0);
    // The object was emptied just before, so this also shows that it can be filled again.
    image.Allocate("1\n2;3");
    ExpectValues(image, {{1}, {3}});  // strtod stops at the newline
}

TEST(TextInMemory, CellsSaturateAndTruncateByType) {
    const double inf = std::numeric_limits<double>::infinity();
    // For the 8- and 16-bit types a cell is limited to the range of the type and its fraction is
    // cut towards zero: 300 gives 255 in 8u, and -2.9 gives -2 in 8s. Not-a-number gives the
    // lowest value of the type. Text after the number is ignored, and a cell without a number
    // counts as 0.
    struct Case {
        eIplBase_Type type;
        const char* cell;
        double expected;
    };
    // The 32-bit integers do not saturate: the fraction is cut and the low 32 bits are kept. So
    // 3000000000 - 4294967296 gives -1294967296, and 1099511627781 = 2^40 + 5 gives 5. This holds
    // past the 64-bit range too, as 1e20 shows, while infinity and not-a-number give 0. Floats
    // overflow to infinity and underflow to 0.
    const Case cases[] = {
        {eIpl8u, "300", 255},
        {eIpl8u, "-5", 0},
        {eIpl8u, "2.9", 2},
        {eIpl8u, "255.99", 255},
        {eIpl8u, "nan", 0},
        {eIpl8u, "abc", 0},
        {eIpl8u, "7xyz", 7},
        {eIpl8u, "1e2", 100},
        {eIpl8s, "300", 127},
        {eIpl8s, "-300", -128},
        {eIpl8s, "-2.9", -2},
        {eIpl8s, "nan", -128},
        {eIpl16u, "70000", 65535},
        {eIpl16u, "-1", 0},
        {eIpl16u, "65535.9", 65535},
        {eIpl16u, "-inf", 0},
        {eIpl16s, "40000", 32767},
        {eIpl16s, "-40000", -32768},
        {eIpl16s, "-2.9", -2},
        {eIpl16s, "-nan", -32768},
        {eIpl32s, "3000000000", -1294967296.0},
        {eIpl32s, "-1.5", -1},
        {eIpl32s, "1099511627781", 5},
        {eIpl32s, "-4294967297", -1},
        {eIpl32s, "2147483647.9", 2147483647.0},
        {eIpl32s, "1e20", 1661992960.0},
        {eIpl32s, "-1e20", -1661992960.0},
        {eIpl32s, "nan", 0},
        {eIpl32s, "inf", 0},
        {eIpl32sPacked, "4294967296", 0},
        {eIpl32f, "0.1", static_cast<float>(0.1)},
        {eIpl32f, "1e40", inf},
        {eIpl32f, "-1e40", -inf},
        {eIpl32f, "3.4028235e38", 3.4028234663852886e38},
        {eIpl32f, "1e-50", 0},
        {eIpl32fPacked, "-2.75", -2.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cell) + " as type " + std::to_string(static_cast<int>(c.type)));
        CKivImgBase image(c.type);
        // The zeros on both sides reveal a store that is wider than the pixel or lands in the
        // wrong column.
        image.Allocate((std::string("0 ") + c.cell + " 0").c_str());
        ASSERT_EQ(image.GetXSize(), 3);
        EXPECT_EQ(Element(image, 1, 0, 0), c.expected);
        EXPECT_EQ(Element(image, 0, 0, 0), 0);
        EXPECT_EQ(Element(image, 2, 0, 0), 0);
    }
}

TEST(TextInMemory, ConverterStoresNothingForOtherTypes) {
    // The cell is an array and not a literal because the tables below hold pointers to non-const
    // characters.
    char cell[] = "5";
    char* row[] = {cell};
    char** cells[] = {row};
    unsigned char pixel = 99;
    // The only target is a single byte, so a store of a wider type would write past it.
    void* rows[] = {&pixel};
    kivTextToPixels(cells, 1, 1, rows, static_cast<eIplBase_Type>(24));
    EXPECT_EQ(pixel, 99);
    kivTextToPixels(cells, 1, 1, rows, eIpl8u);
    // The same tables now store the 5, so it was the type, not the input, that kept the pixel at
    // 99.
    EXPECT_EQ(pixel, 5);
}

}  // namespace
