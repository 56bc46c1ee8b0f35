// The codec glue prints nothing and starts no threads, whatever the files hold.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <thread>

#include "codec_test_util.h"
#include "core/core_internal.h"
#include "io/io_internal.h"

namespace codec_test {
namespace {

// Sends standard output and standard error (the descriptors, so C and C++ streams and direct
// writes alike) to a file until Stop, which returns what arrived.
class CaptureOutput {
public:
    explicit CaptureOutput(const std::string& path) : path(path) {
        // Text buffered before the capture has to go to its old destination; unflushed, it would
        // turn up in the file.
        std::fflush(stdout);
        std::fflush(stderr);
        std::cout.flush();
        std::cerr.flush();
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        savedOut = dup(1);
        savedErr = dup(2);
        // Both descriptors share one open file and so one write position; output to either is
        // appended instead of overwriting the other's. They also keep the file open once fd is
        // closed.
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
    }
    // Has to be called once for each capture, as only this puts the descriptors back. The flushes
    // come first, so that text still buffered lands in the file and not on the restored output.
    std::string Stop() {
        std::fflush(stdout);
        std::fflush(stderr);
        std::cout.flush();
        std::cerr.flush();
        dup2(savedOut, 1);
        dup2(savedErr, 2);
        close(savedOut);
        close(savedErr);
        const std::vector<unsigned char> bytes = ReadBytes(path);
        return std::string(bytes.begin(), bytes.end());
    }

private:
    std::string path;
    int savedOut;
    int savedErr;
};

// Deterministic damage: byte positions and values from a small linear congruential generator.
class Damage {
public:
    explicit Damage(unsigned seed) : state(seed) {}
    unsigned Next() {
        // Unsigned arithmetic wraps at 2^32 by definition, so a seed gives the same damage
        // everywhere. The low eight bits are dropped because in such a generator they repeat after
        // short periods. Seed 1 gives state 1103527590 and returns 4310654.
        state = state * 1103515245u + 12345u;
        return state >> 8;
    }

private:
    unsigned state;
};

// Returns cuts, random damage and overwritten fields, in that order. A file of more than 100 bytes
// yields 23 cuts, 12 * 2 random copies and 27 * 3 field copies, 128 in all. The file must be
// longer than 4 bytes, since span - 4 is used as a divisor.
std::vector<std::vector<unsigned char>> DamagedCopies(const std::vector<unsigned char>& file) {
    std::vector<std::vector<unsigned char>> copies;
    const size_t n = file.size();
    const size_t cuts[] = {1,  2,  3,  4,  5,  6,   8,     11,    14,          18,    20,   26,
                           30, 32, 40, 54, 64, 100, n / 4, n / 2, (3 * n) / 4, n - 2, n - 1};
    for (size_t cut : cuts) {
        if (cut < n) copies.emplace_back(file.begin(), file.begin() + cut);
    }
    for (unsigned seed = 1; seed <= 12; ++seed) {
        Damage damage(seed);
        std::vector<unsigned char> copy = file;
        // Half the copies are hit in the header, half anywhere.
        const size_t span = seed % 2 == 0 ? std::min<size_t>(n, 64) : n;
        for (int k = 0; k < 6; ++k) {
            // The first four bytes stay as they are, so the format's signature survives and the
            // damage reaches the decoder behind it. With a span of 64 the positions run from 4 to
            // 63.
            const size_t at = 4 + damage.Next() % (span - 4);
            copy[at] = static_cast<unsigned char>(damage.Next());
        }
        // Stored before the resize, so each seed gives a copy of full length and a shorter one;
        // for n = 100 the latter keeps 50 to 99 bytes.
        copies.push_back(copy);
        // A damaged file that is also cut short.
        copy.resize(n / 2 + damage.Next() % (n / 2));
        copies.push_back(copy);
    }
    // Sizes set to extremes at every 4-byte boundary of the leading record.
    for (size_t at = 4; at + 4 <= std::min<size_t>(n, 60); at += 2) {
        // The windows start at 4, 6, 8 and so on up to 56, which also hits fields such as a
        // bitmap's width at offset 18. Four equal bytes read the same in either byte order: zero,
        // 2139062143, and -1 or the largest unsigned value.
        for (unsigned char fill : {0x00, 0x7F, 0xFF}) {
            std::vector<unsigned char> copy = file;
            for (size_t i = 0; i < 4; ++i) copy[at + i] = fill;
            copies.push_back(copy);
        }
    }
    return copies;
}

class Silence : public ScratchTest {};

TEST_F(Silence, DamagedFilesOfEveryFormatPrintNothing) {
    const struct {
        const char* extension;
        int channels;
    } formats[] = {{"bmp", 3}, {"bmp", 1}, {"jpg", 3}, {"jpg", 1}, {"ras", 3},
                   {"ras", 1}, {"ppm", 3}, {"pgm", 1}, {"tif", 3}, {"tif", 1}};
    std::vector<std::string> names;
    for (const auto& f : formats) {
        const std::string source =
            Path(std::string("source_") + std::to_string(f.channels) + "." + f.extension);
        ASSERT_TRUE(DrawPicture(64, 48, f.channels).SaveImage("%s", source.c_str()));
        const std::vector<std::vector<unsigned char>> copies = DamagedCopies(ReadBytes(source));
        for (size_t i = 0; i < copies.size(); ++i) {
            names.push_back(Path("damaged_" + std::to_string(f.channels) + "_" + std::to_string(i) +
                                 "." + f.extension));
            WriteBytes(names.back(), copies[i]);
        }
    }

    // Results are counted here and checked after the capture, because a failed expectation prints
    // to standard output and would end up in the captured text.
    int loaded = 0, refused = 0, changedOnFailure = 0;
    const Image8u keep = DrawPicture(5, 5, 1);
    CaptureOutput capture(Path("captured.txt"));
    for (const std::string& name : names) {
        Image8u bytes = keep;
        CKivImgTempl<float, 32> floats;
        floats = keep;
        const bool bytesLoaded = bytes.LoadImage("%s", name.c_str());
        const bool floatsLoaded = floats.LoadImage("%s", name.c_str());
        // The width is compared first, so the pixels are compared only while it is still 5.
        if (!bytesLoaded && (bytes.GetXSize() != 5 || MaxDifference(bytes, keep) != 0)) {
            ++changedOnFailure;
        }
        if (!floatsLoaded && (floats.GetXSize() != 5 || MaxDifference(floats, keep) != 0)) {
            ++changedOnFailure;
        }
        (bytesLoaded ? loaded : refused) += 1;
        for (int color = -1; color <= 1; ++color)
            kivDeallocate(kivLoadImage(name.c_str(), color), KIV_FREE_ALL);
    }
    // The streams still reach the descriptors afterwards.
    std::cerr << "<cerr>";
    std::fprintf(stderr, "<stderr>");
    std::cout << "<cout>";
    std::printf("<stdout>");
    const std::string captured = capture.Stop();

    // The four marks prove that the capture worked; an empty text could also mean lost output.
    // Anything printed by a codec would stand before them.
    EXPECT_EQ(captured, "<cerr><stderr><cout><stdout>");
    EXPECT_EQ(changedOnFailure, 0);
    // Both outcomes occur: the codecs decode some damaged files and refuse others.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
    RecordProperty("files", static_cast<int>(names.size()));
}

// Linux lists one directory per thread of the process here; the entries "." and ".." are skipped.
int ThreadCount() {
    int n = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.') ++n;
    }
    closedir(tasks);
    return n;
}

// Colour and grey conversions inside the codecs, large pictures included, start no thread at
// the library's default of one thread (whatever KIV_THREADS the suite runs under).
TEST_F(Silence, CodecsStartNoThreads) {
    // The member initializer reads the old count before the constructor body sets 1. The
    // destructor restores it even when an ASSERT leaves the test early.
    struct tOneThread {
        const int kept = kivGetNumThreads();
        tOneThread() { kivSetNumThreads(1); }
        ~tOneThread() { kivSetNumThreads(kept); }
    } oneThread;
    const int before = ThreadCount();
    ASSERT_GT(before, 0);
    const char* extensions[] = {"bmp", "jpg", "ras", "tif"};
    for (const char* extension : extensions) {
        for (int channels : {1, 3}) {
            const std::string name =
                Path(std::string("t") + std::to_string(channels) + "." + extension);
            ASSERT_TRUE(DrawPicture(1024, 768, channels).SaveImage("%s", name.c_str()));
            for (int color = -1; color <= 1; ++color) {
                IplImage* image = kivLoadImage(name.c_str(), color);
                ASSERT_NE(image, nullptr);
                kivDeallocate(image, KIV_FREE_ALL);
            }
            CKivImgTempl<float, 32> floats;
            ASSERT_TRUE(floats.LoadImage("%s", name.c_str()));
        }
    }
    // A worker pool started by a conversion and kept alive would raise the count above the one
    // taken before the first codec call.
    EXPECT_EQ(ThreadCount(), before);
}

// A thread writes numbered lines to stderr and std::cerr while eight others load and save good
// and damaged pictures of every format: every line arrives, in order, and nothing else does.
TEST_F(Silence, OtherThreadsKeepEveryLineTheyWrite) {
    std::vector<std::string> names;
    for (const char* e : {"bmp", "jpg", "ras", "ppm", "tif", "png"}) {
        const std::string good = Path(std::string("good.") + e);
        ASSERT_TRUE(DrawPicture(48, 32, 3).SaveImage("%s", good.c_str()));
        const std::vector<unsigned char> bytes = ReadBytes(good);
        std::vector<unsigned char> damaged(bytes.begin(), bytes.begin() + bytes.size() / 2);
        // The first quarter stays whole, so decoding gets past the header. XOR with a non-zero
        // value is sure to change each byte it hits.
        for (size_t i = damaged.size() / 4; i < damaged.size(); i += 7) damaged[i] ^= 0x5A;
        WriteBytes(Path(std::string("damaged.") + e), damaged);
        names.push_back(good);
        names.push_back(Path(std::string("damaged.") + e));
    }
    constexpr int kLines = 100000;
    std::atomic<bool> writing{true};
    CaptureOutput capture(Path("stderr.txt"));
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t) {
        workers.emplace_back([&, t] {
            // The check at the end gives every worker at least one full pass, even if the writer
            // finishes first.
            do {
                for (const std::string& name : names) {
                    CKivImgTempl<float, 32> image;
                    if (image.LoadImage("%s", name.c_str())) {
                        const std::string out =
                            Path("out" + std::to_string(t) + name.substr(name.rfind('.')));
                        image.SaveImage("%s", out.c_str());
                    }
                }
            } while (writing.load());
        });
    }
    std::thread writer([&] {
        for (int i = 0; i < kLines; ++i) {
            if (i % 2 == 0) {
                std::fprintf(stderr, "line %d\n", i);
            } else {
                std::cerr << "line " << i << "\n";
            }
        }
        writing = false;
    });
    writer.join();
    // The workers finish their current pass before the capture stops, so whatever they might print
    // late is still in the file.
    for (std::thread& w : workers) w.join();
    const std::string out = capture.Stop();
    size_t at = 0;
    int missing = 0;
    for (int i = 0; i < kLines; ++i) {
        const std::string line = "line " + std::to_string(i) + "\n";
        if (out.compare(at, line.size(), line) == 0) {
            at += line.size();
        } else if (missing++ < 3) {
            ADD_FAILURE() << "line " << i << " missing or out of order";
        }
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(at, out.size()) << "written besides the lines: " << out.substr(at, 200);
}

}  // namespace
}  // namespace codec_test
