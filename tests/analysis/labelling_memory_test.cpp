// The memory Labelling needs besides the label image, measured as the peak of the bytes the
// program holds from the C heap (operator new included) during the call. The heap functions of
// this program count while a measurement runs; AddressSanitizer and ThreadSanitizer supply
// their own, so the measurement is skipped under them.
#include <gtest/gtest.h>
#include <kiv/cpu.h>

#include <cstdlib>
#include <cstring>

#include "labelling_util.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KIV_COUNT_HEAP 0
#else
#define KIV_COUNT_HEAP 1
#endif

#if KIV_COUNT_HEAP
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace {

// Atomic: with several threads, the pool's threads allocate too.
std::atomic<bool> g_counting{false};
std::atomic<long long> g_held{0};
std::atomic<long long> g_peak{0};

void Took(void* p) {
    if (p == nullptr || !g_counting) return;
    const long long held = g_held += static_cast<long long>(malloc_usable_size(p));
    long long peak = g_peak.load();
    while (held > peak && !g_peak.compare_exchange_weak(peak, held)) {
    }
}

void Gave(void* p) {
    if (p != nullptr && g_counting) g_held -= static_cast<long long>(malloc_usable_size(p));
}

}  // namespace

extern "C" {
void* malloc(size_t size) {
    void* p = __libc_malloc(size);
    Took(p);
    return p;
}
void* calloc(size_t count, size_t size) {
    void* p = __libc_calloc(count, size);
    Took(p);
    return p;
}
void* realloc(void* old, size_t size) {
    Gave(old);
    void* p = __libc_realloc(old, size);
    Took(p != nullptr ? p : (size == 0 ? nullptr : old));
    return p;
}
void free(void* p) {
    Gave(p);
    __libc_free(p);
}
void* memalign(size_t alignment, size_t size) {
    void* p = __libc_memalign(alignment, size);
    Took(p);
    return p;
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
    void* p = memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
}
#endif

namespace {

using namespace labelling_test;

struct Shape {
    const char* name;
    Bytes source;
};

Bytes Checkerboard(int w, int h) {
    Bytes image(w, h, 1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) *image.Pixel(x, y, 0) = (x + y) % 2 == 0 ? 9 : 0;
    }
    return image;
}

// Valgrind replaces the heap functions with its own, so its blocks are not the program's.
bool UnderValgrind() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}

// Peak bytes held during Labelling into a label image that already has the source's size, so
// that its buffer is kept; at most (W + 2)(H + 2) + W H, and with several threads 64 bytes
// more per thread and column for the strips.
TEST(LabellingMemory, PeakBesidesTheLabelImage) {
#if !KIV_COUNT_HEAP
    GTEST_SKIP() << "the sanitizer owns the heap functions";
#else
    if (UnderValgrind()) GTEST_SKIP() << "valgrind owns the heap functions";
    long long length = 0;
    const Shape shapes[] = {
        {"spiral 2048 x 2048", Spiral(2048, 2048, &length)},
        {"checkerboard 1 x 5000", Checkerboard(1, 5000)},
        {"checkerboard 5000 x 1", Checkerboard(5000, 1)},
        {"checkerboard 4001 x 2", Checkerboard(4001, 2)},
        {"checkerboard 257 x 2", Checkerboard(257, 2)},
        {"checkerboard 3 x 3", Checkerboard(3, 3)},
        {"checkerboard 1 x 1", Checkerboard(1, 1)},
        {"noise 3000 x 3", Noise(3000, 3, 0.5, 1)},
        {"noise 777 x 555", Noise(777, 555, 0.4, 2)},
    };
    for (const Shape& s : shapes) {
        for (const int threads : {1, 4}) {
            for (const bool cross : {true, false}) {
                SCOPED_TRACE(testing::Message() << s.name << (cross ? " cross" : " rect") << ", "
                                                << threads << " threads");
                const long long w = s.source.GetXSize(), h = s.source.GetYSize();
                Labels labels(static_cast<int>(w), static_cast<int>(h), 1);
                kivSetNumThreads(threads);
                Labelling(s.source, labels, cross);  // the pool's own blocks made
                g_held = 0;
                g_peak = 0;
                g_counting = true;
                const int n = Labelling(s.source, labels, cross);
                g_counting = false;
                kivSetNumThreads(1);
                EXPECT_GT(n, 0);
                EXPECT_LE(g_peak, (w + 2) * (h + 2) + w * h + 64LL * (threads - 1) * (w + 2));
            }
        }
    }
#endif
}

// Labelling into an empty label image: besides the label image's own blocks (pixels, row
// table, header and body) the same bound holds.
TEST(LabellingMemory, PeakWithANewLabelImage) {
#if !KIV_COUNT_HEAP
    GTEST_SKIP() << "the sanitizer owns the heap functions";
#else
    if (UnderValgrind()) GTEST_SKIP() << "valgrind owns the heap functions";
    long long length = 0;
    const Bytes spiral = Spiral(1000, 700, &length);
    Labels labels;
    g_held = 0;
    g_peak = 0;
    g_counting = true;
    EXPECT_EQ(Labelling(spiral, labels, false), 1);
    g_counting = false;
    const long long own = labels.GetBufferSize() + 700LL * static_cast<long long>(sizeof(void*)) +
                          static_cast<long long>(sizeof(IplImage) + sizeof(tIplBaseData)) + 256;
    EXPECT_LE(g_peak, own + 1002LL * 702 + 1000LL * 700);
    EXPECT_GE(g_peak, labels.GetBufferSize());  // the counting sees the library's blocks
#endif
}

}  // namespace
