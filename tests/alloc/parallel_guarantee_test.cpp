// Allocation failure inside the parallel operations, with four threads: each operation is run
// with its first, second, third ... allocation failing (on whichever thread it falls), and
// either gives its clean result or throws std::bad_alloc with every object as it was.
#include <gtest/gtest.h>
#include <kiv/kiv.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "injector.h"

namespace {

typedef CKivImgTempl<unsigned char, 8> Bytes;
typedef CKivImgTempl<float, 32> Floats;
typedef CKivImgTempl<int, -2147483616> Labels;

// Two images compare equal only when type, sizes, row step and all imageSize bytes match, so
// changed row padding shows up as well as changed pixels.
std::string Describe(const CKivImgBase& image) {
    const IplImage* h = image.GetIplImageConst();
    std::ostringstream out;
    out << image.GetType() << ' ' << h->width << 'x' << h->height << 'x' << h->nChannels << ' '
        << h->widthStep << ' ' << h->imageSize;
    // The explicit length keeps zero bytes in the text; an image without data is described by its
    // header alone.
    if (h->imageData != nullptr) out << ' ' << std::string(h->imageData, h->imageSize);
    return out.str();
}

// Fixed seeds give every Fixture the same bytes, which lets a trial be compared with the clean run
// of another Fixture. With zeros = 2 about half the bytes become 0, with 50 about one in fifty;
// zeros itself must not be 0, as it is a divisor. Floats get arbitrary bit patterns, which is
// harmless here because images are compared as bytes.
void Fill(CKivImgBase& image, unsigned seed, int zeros) {
    std::mt19937 random(seed);
    char* p = image.GetBuffer();
    for (int i = 0; i < image.GetBufferSize(); ++i) {
        const unsigned v = random();
        p[i] = static_cast<char>(v % zeros == 0 ? 0 : v);
    }
}

// Objects large enough to be split: pictures, a label image, a table and polar images, each
// of the last three sharing its body with a second object.
struct Fixture {
    Bytes grey{384, 384, 1};
    Bytes colour{384, 384, 3};
    Floats floats{384, 384, 1};
    Labels labels{384, 384, 1};
    Labels labelsShare;
    CRemapLUT table;
    Floats tableShare;
    Floats px{300, 200, 1}, py;
    Floats out;

    Fixture() {
        Fill(grey, 1, 2);
        Fill(colour, 2, 50);
        Fill(floats, 3, 50);
        Fill(labels, 4, 50);
        // Shared only after the fill, so both objects start with the same contents.
        labelsShare = labels;
        table.xMap = Floats(384, 384, 1);
        table.yMap = Floats(384, 384, 1);
        Fill(table.xMap, 5, 50);
        tableShare = table.xMap;
        Fill(px, 6, 50);
        py = px;
    }

    // The sharing objects are listed too, so a write that reached a shared body through one object
    // would show in the text of the other.
    std::string State() const {
        return Describe(grey) + '|' + Describe(colour) + '|' + Describe(floats) + '|' +
               Describe(labels) + '|' + Describe(labelsShare) + '|' + Describe(table.xMap) + '|' +
               Describe(table.yMap) + '|' + Describe(tableShare) + '|' + Describe(px) + '|' +
               Describe(py) + '|' + Describe(out);
    }
};

CMatrix<float> Zoom() {
    CMatrix<float> M(3, 3);
    // The elements are written through rowPtr directly, so the matrix is given a body of its own
    // first.
    M._CopyBeforeWrite();
    const float m[9] = {1.2f, 0.1f, 0, -0.1f, 1.1f, 0, 0.0001f, 0, 1};
    for (int i = 0; i < 9; ++i) M.rowPtr[i / 3][i % 3] = m[i];
    return M;
}

struct Operation {
    const char* name;
    std::function<void(Fixture&)> run;
};

TEST(AllocationFailure, ParallelOperationsLeaveEveryObjectAsItWas) {
    const CMatrix<float> M = Zoom();
    const std::vector<Operation> operations = {
        {"conversion across types", [](Fixture& f) { f.out = f.grey; }},
        {"AssignCopy across types", [](Fixture& f) { f.out.AssignCopy(f.colour); }},
        {"Labelling, 8-connected", [](Fixture& f) { Labelling(f.grey, f.labels, false); }},
        {"Labelling, 4-connected", [](Fixture& f) { Labelling(f.grey, f.labels, true); }},
        {"FFT", [](Fixture& f) { f.out = FFT(f.floats, 512, 512); }},
        {"Magnitude", [](Fixture& f) { f.out = Magnitude(ZeroPad(f.floats, 384, 384, 2)); }},
        {"ColorToGray", [](Fixture& f) { f.grey = ColorToGray(f.colour); }},
        {"GrayToColor", [](Fixture& f) { f.colour = GrayToColor(f.grey); }},
        {"TransferImage", [&M](Fixture& f) { f.grey = TransferImage(M, f.grey); }},
        {"MakeTransferTable into a table",
         [&M](Fixture& f) {
             MakeTransferTable(M, {192, 192}, {190, 180}, {384, 384}, f.table);
         }},
        {"MakePolarTable into images",
         [](Fixture& f) { MakePolarTable(150, 100, 0, 90, 200, 300, f.px, f.py); }},
    };
    // Set before the clean run as well, so that the expected state and the trials come from the
    // same number of threads.
    kivSetNumThreads(4);
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.name);
        std::string expected;
        {
            Fixture f;
            op.run(f);
            expected = f.State();
        }
        int failures = 0;
        // For an operation with five allocations, n = 1 to 5 each inject a failure and n = 6
        // injects none, which checks the clean result once more and ends the loop.
        for (long n = 1;; ++n) {
            Fixture f;
            const std::string before = f.State();
            bool threw = false;
            alloc_test::Arm(n);
            try {
                op.run(f);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            // Disarmed before State(), whose strings allocate and would otherwise be counted or
            // made to fail.
            const bool injected = alloc_test::Disarm();
            const std::string after = f.State();
            if (!injected) {
                EXPECT_EQ(after, expected);
                break;
            }
            ++failures;
            SCOPED_TRACE("allocation " + std::to_string(n) + " failed");
            if (threw) {
                ASSERT_EQ(after, before);
            } else {
                // The failure was absorbed without an exception, so only the complete result is
                // accepted, not a partial one.
                ASSERT_EQ(after, expected);
            }
        }
        // Without this an operation that never allocates would pass with no failure tried.
        EXPECT_GT(failures, 0);
    }
    kivSetNumThreads(1);
}

}  // namespace
