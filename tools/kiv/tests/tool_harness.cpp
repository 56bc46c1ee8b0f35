/*
 * Runs the kiv tool through the shell and gives tests the means to check what it left behind.
 * SetUp makes an empty scratch folder per test, and the other members resolve their file names
 * inside it, so it must run before them. Kiv captures the exit status and both output streams, and
 * the Expect helpers build on it by running whole command lines and comparing the files they
 * write. The free functions at the end compare pictures pixel by pixel and build a compressed
 * bitmap byte by byte.
 */
#include "tool_harness.h"

#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kivtest {

namespace {

// Single quotes keep the shell from expanding anything inside. A quote in the argument has to
// close the string, add an escaped quote and open it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) {
        if (c == '\'') {
            q += "'\\''";
        } else {
            q += c;
        }
    }
    return q + "'";
}

// Reads in binary so that picture bytes arrive unchanged. A file that can't be opened gives an
// empty string and no failure, so callers that compare two files also check that there is
// something in them.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// Counts newline characters, so a last line without one is not counted.
int Result::ErrLines() const {
    int n = 0;
    for (char c : err) n += c == '\n';
    return n;
}

void ToolTest::SetUp() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Names of parameterised tests contain slashes, which would otherwise turn into nested
    // folders.
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    scratch = std::string(KIV_TOOL_SCRATCH) + "/" + name;
    // Files left by an earlier run would make checks such as Exists answer for the wrong run.
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
}

// The text in before goes in unquoted, directly ahead of exec, so a command there must end with
// its own ; or &&. The arguments are quoted one by one and reach the tool as given.
Result ToolTest::Kiv(const std::vector<std::string>& args, const std::string& before) const {
    std::string command =
        "cd " + Quote(scratch) + " && " + before + " exec " + Quote(KIV_TOOL_PATH);
    for (const std::string& a : args) command += " " + Quote(a);
    // The redirections come after the cd, so both files land in the scratch folder. Reading
    // standard input gives end of file at once, so the tool can't hang waiting for it.
    command += " >.stdout 2>.stderr </dev/null";
    const int raw = std::system(command.c_str());
    Result run;
    // Because exec replaces the shell, a signal that kills the tool is seen here as such and gives
    // -1, which no normal exit can.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = Slurp(Path(".stdout"));
    run.err = Slurp(Path(".stderr"));
    return run;
}

std::string ToolTest::Path(const std::string& name) const { return scratch + "/" + name; }

void ToolTest::Save(const CKivImgBase& picture, const std::string& name) const {
    // The path goes through "%s" because the call takes a format, and a percent sign in a folder
    // name would otherwise be read as one.
    ASSERT_TRUE(picture.SaveImage("%s", Path(name).c_str())) << name;
}

Bytes ToolTest::Load(const std::string& name) const {
    Bytes picture;
    // ASSERT_TRUE can't be used in a function that returns a value. The test is marked as failed
    // but goes on with whatever picture holds, so callers check sizes before reading pixels they
    // depend on.
    EXPECT_TRUE(picture.LoadImage("%s", Path(name).c_str())) << name;
    return picture;
}

std::string ToolTest::Read(const std::string& name) const { return Slurp(Path(name)); }

void ToolTest::Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(Path(name), std::ios::binary);
    out << bytes;
}

// A missing file gives -1, so a check for more than 0 catches both a missing and an empty one.
long ToolTest::Size(const std::string& name) const {
    std::error_code ec;
    const auto size = std::filesystem::file_size(Path(name), ec);
    return ec ? -1 : static_cast<long>(size);
}

bool ToolTest::Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }

// Halves go up, also below zero: 127.5 gives 128 and -0.5 gives 0. A plain cast would cut towards
// zero.
int Round(double v) { return static_cast<int>(std::floor(v + 0.5)); }

void PictureTest::SetUp() {
    // The base class has to create the scratch folder before anything can be saved into it.
    ToolTest::SetUp();
    Save(Draw(12, 7, 1, [](int x, int y, int) { return (x * x * 3 + y * 29 + x * y) % 256; }),
         "g.pgm");
    Save(Draw(12, 7, 3, [](int x, int y, int c) { return (x * 20 + y * 9 + c * 70) % 256; }),
         "c.ppm");
}

void ToolTest::ExpectUsage(const std::vector<UsageCase>& cases) {
    for (const UsageCase& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const Result run = Kiv(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.ErrLines(), 1) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        // The check is tied to this one name, so a case that could write a picture must call it
        // out.bmp.
        EXPECT_FALSE(Exists("out.bmp"));
    }
}

void PictureTest::ExpectJobsAgree(const std::vector<std::string>& op) {
    SCOPED_TRACE(op[0]);
    std::vector<std::string> inputs;
    for (int i = 0; i < 10; ++i) {
        inputs.push_back("in" + std::to_string(i) + ".pgm");
        // A test may call this more than once, and the later calls reuse the inputs of the first.
        // Their widths run from 30 to 39, so results given to the wrong file would differ in size.
        if (Exists(inputs.back())) continue;
        Save(Draw(30 + i, 20, 1,
                  [i](int x, int y, int) { return ((x ^ y) * (i + 3)) % 256 > 100 ? 255 : 0; }),
             inputs.back());
    }
    std::vector<std::string> one = {op[0]}, four = {op[0]};
    one.insert(one.end(), inputs.begin(), inputs.end());
    four.insert(four.end(), inputs.begin(), inputs.end());
    // The options follow the ten inputs, and op[0] is skipped because the command already stands
    // at the front.
    one.insert(one.end(), op.begin() + 1, op.end());
    four.insert(four.end(), op.begin() + 1, op.end());
    for (const char* a : {"--to", "bmp", "--out-dir", "one", "-j", "1"}) one.push_back(a);
    for (const char* a : {"--to", "bmp", "--out-dir", "four", "-j", "4"}) four.push_back(a);
    const Result a = Kiv(one), b = Kiv(four);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    // Equal output means that the lines come in the same order, even when four files are worked on
    // at once.
    EXPECT_EQ(a.out, b.out);
    for (int i = 0; i < 10; ++i) {
        const std::string name = "in" + std::to_string(i) + ".bmp";
        EXPECT_GT(Size("one/" + name), 0) << name;
        EXPECT_EQ(Read("one/" + name), Read("four/" + name)) << name;
    }
}

void PictureTest::ExpectColourAsGrey(const std::vector<std::string>& op, const std::string& ext) {
    SCOPED_TRACE(op[0]);
    Save(ColorToGray(Load("c.ppm")), "grey_of_c.pgm");
    std::vector<std::string> a = {op[0], "c.ppm", "from_colour" + ext};
    std::vector<std::string> b = {op[0], "grey_of_c.pgm", "from_grey" + ext};
    a.insert(a.end(), op.begin() + 1, op.end());
    b.insert(b.end(), op.begin() + 1, op.end());
    ASSERT_EQ(Kiv(a).status, 0);
    ASSERT_EQ(Kiv(b).status, 0);
    // Index 2 is the output name in both lists. The size check keeps two missing files from
    // counting as equal.
    EXPECT_GT(Size(a[2]), 0);
    EXPECT_EQ(Read(a[2]), Read(b[2]));
}

int Differences(const Bytes& a, const Bytes& b, int tolerance, std::string* where) {
    // Checked first because the loops below use the sizes of a to index b. The -1 can't be
    // mistaken for a count.
    if (a.GetXSize() != b.GetXSize() || a.GetYSize() != b.GetYSize() ||
        a.GetCSize() != b.GetCSize()) {
        *where = "sizes differ";
        return -1;
    }
    int count = 0;
    for (int y = 0; y < a.GetYSize(); ++y) {
        for (int x = 0; x < a.GetXSize(); ++x) {
            for (int c = 0; c < a.GetCSize(); ++c) {
                // The bytes are widened to int before the subtraction, so 3 - 5 is -2 and not 254,
                // and both signs are tested.
                const int d = *a.Pixel(x, y, c) - *b.Pixel(x, y, c);
                if (d > tolerance || d < -tolerance) {
                    if (count++ == 0) {
                        *where = "(" + std::to_string(x) + ", " + std::to_string(y) + ", " +
                                 std::to_string(c) + "): " + std::to_string(*a.Pixel(x, y, c)) +
                                 " against " + std::to_string(*b.Pixel(x, y, c));
                    }
                }
            }
        }
    }
    return count;
}

std::string BlackRleBitmap(int width, int height) {
    std::string rle;
    for (int y = 0; y < height; ++y) {
        // A run's length is a single byte, so a wide row is cut into runs of at most 255, each
        // followed by palette index 0. A width of 600 gives 255, 255 and 90: six bytes, plus two
        // to end the row.
        for (int left = width; left > 0; left -= 255) {
            rle += static_cast<char>(left < 255 ? left : 255);
            rle += '\0';
        }
        // The length is given because a string built from the literal alone would stop at the
        // first zero byte and add nothing.
        rle += std::string("\0\0", 2);  // end of row
    }
    rle += std::string("\0\1", 2);  // end of picture
    std::string file = "BM";
    // Appends the low bytes of v, lowest first, as the format stores its numbers: 1078 in 4 bytes
    // is 36 04 00 00 in hexadecimal.
    auto le = [&file](uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) file += static_cast<char>((v >> (8 * k)) & 0xFF);
    };
    // The pixels start after the 14-byte file header, the 40-byte info header and 256 palette
    // entries of 4 bytes: 14 + 40 + 1024 = 1078.
    const uint32_t offset = 14 + 40 + 256 * 4;
    // The total length needs the size of the compressed data, which is why the rows are encoded
    // before the header is written.
    le(offset + static_cast<uint32_t>(rle.size()), 4);
    le(0, 4);
    le(offset, 4);
    le(40, 4);
    le(width, 4);
    le(height, 4);
    le(1, 2);  // planes
    le(8, 2);  // bits per pixel
    le(1, 4);  // RLE8
    le(static_cast<uint32_t>(rle.size()), 4);
    le(2835, 4);
    le(2835, 4);
    le(256, 4);
    le(0, 4);
    // Entry i has three equal colour bytes and a zero fourth byte, so the palette is a grey ramp
    // and index 0 is black.
    for (int i = 0; i < 256; ++i) {
        for (int k = 0; k < 3; ++k) file += static_cast<char>(i);
        file += '\0';
    }
    return file + rle;
}

}  // namespace kivtest
