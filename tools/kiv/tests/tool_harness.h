// Runs the kiv tool as a subprocess in a scratch folder of its own per test, and makes and
// reads the small pictures the tests give it.
#ifndef KIV_TOOL_TESTS_HARNESS_H
#define KIV_TOOL_TESTS_HARNESS_H

#include <gtest/gtest.h>
#include <kiv/analysis.h>
#include <kiv/image.h>

#include <string>
#include <vector>

namespace kivtest {

typedef CKivImgTempl<unsigned char, 8> Bytes;
typedef CKivImgTempl<float, 32> Floats;

struct Result {
    int status;
    std::string out;
    std::string err;
    // Lines of standard error.
    int ErrLines() const;
};

struct UsageCase {
    std::vector<std::string> args;
    int status;
    const char* says;  // a part of the one line on standard error
};

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override;

    // kiv with the arguments, run in the scratch folder; before is shell text run first in the
    // same shell (a ulimit, say).
    Result Kiv(const std::vector<std::string>& args, const std::string& before = "") const;
    // A path inside the scratch folder.
    std::string Path(const std::string& name) const;
    // Saves a picture into the scratch folder under name.
    void Save(const CKivImgBase& picture, const std::string& name) const;
    // Loads a picture of the scratch folder; fails the test when it cannot.
    Bytes Load(const std::string& name) const;
    std::string Read(const std::string& name) const;
    void Write(const std::string& name, const std::string& bytes) const;
    long Size(const std::string& name) const;
    bool Exists(const std::string& name) const;
    // Each case exits with its status and one line on standard error, writes nothing to
    // standard output and no out.bmp.
    void ExpectUsage(const std::vector<UsageCase>& cases);

    std::string scratch;
};

// ToolTest with a 12 x 7 grey picture g.pgm and a colour one c.ppm of unequal channels.
class PictureTest : public ToolTest {
protected:
    void SetUp() override;
    // op (a command and its options) run over ten pictures with -j 1 and -j 4 writes the same
    // files and the same standard output.
    void ExpectJobsAgree(const std::vector<std::string>& op);
    // op on c.ppm writes what it writes from the library's grey of c.ppm.
    void ExpectColourAsGrey(const std::vector<std::string>& op, const std::string& ext);
};

// A w x h picture of c channels whose channel k of pixel (x, y) is f(x, y, k).
template <typename F>
Bytes Draw(int w, int h, int c, F f) {
    Bytes picture(w, h, c);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < c; ++k)
                *picture.Pixel(x, y, k) = static_cast<unsigned char>(f(x, y, k));
    return picture;
}

int Round(double v);

// A black 8-bit bitmap of the size, run-length encoded: a few bytes a row however wide.
std::string BlackRleBitmap(int width, int height);

// Pixels differing by more than tolerance, with the first one described in where.
int Differences(const Bytes& a, const Bytes& b, int tolerance, std::string* where);

}  // namespace kivtest

#endif  // KIV_TOOL_TESTS_HARNESS_H
