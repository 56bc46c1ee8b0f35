#include "tool_harness.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kivtest {

namespace {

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

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int Result::ErrLines() const {
    int n = 0;
    for (char c : err) n += c == '\n';
    return n;
}

void ToolTest::SetUp() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    scratch = std::string(KIV_TOOL_SCRATCH) + "/" + name;
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
}

Result ToolTest::Kiv(const std::vector<std::string>& args) const {
    std::string command = "cd " + Quote(scratch) + " && " + Quote(KIV_TOOL_PATH);
    for (const std::string& a : args) command += " " + Quote(a);
    command += " >.stdout 2>.stderr </dev/null";
    const int raw = std::system(command.c_str());
    Result run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = Slurp(Path(".stdout"));
    run.err = Slurp(Path(".stderr"));
    return run;
}

std::string ToolTest::Path(const std::string& name) const { return scratch + "/" + name; }

void ToolTest::Save(const CKivImgBase& picture, const std::string& name) const {
    ASSERT_TRUE(picture.SaveImage("%s", Path(name).c_str())) << name;
}

Bytes ToolTest::Load(const std::string& name) const {
    Bytes picture;
    EXPECT_TRUE(picture.LoadImage("%s", Path(name).c_str())) << name;
    return picture;
}

std::string ToolTest::Read(const std::string& name) const { return Slurp(Path(name)); }

void ToolTest::Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(Path(name), std::ios::binary);
    out << bytes;
}

long ToolTest::Size(const std::string& name) const {
    std::error_code ec;
    const auto size = std::filesystem::file_size(Path(name), ec);
    return ec ? -1 : static_cast<long>(size);
}

bool ToolTest::Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }

int Differences(const Bytes& a, const Bytes& b, int tolerance, std::string* where) {
    if (a.GetXSize() != b.GetXSize() || a.GetYSize() != b.GetYSize() ||
        a.GetCSize() != b.GetCSize()) {
        *where = "sizes differ";
        return -1;
    }
    int count = 0;
    for (int y = 0; y < a.GetYSize(); ++y) {
        for (int x = 0; x < a.GetXSize(); ++x) {
            for (int c = 0; c < a.GetCSize(); ++c) {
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

}  // namespace kivtest
