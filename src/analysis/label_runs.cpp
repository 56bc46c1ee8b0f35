// Labelling by runs in two passes, with the same labels as the traversal.
//
// The first pass numbers the runs of non-zero pixels in raster order and joins each run to the
// runs of the row above that touch it, in a union-find forest whose unions keep the smaller
// number as the root. A region's root is thus its first run, which starts at its first pixel
// in raster order: the pixel at which the traversal's scan meets the region. Numbering the
// roots in run order therefore gives the traversal's labels. The forest lives in the label
// image itself (one int per run, at most one run in two pixels); the rows are then written
// from the bottom up, each after its runs' labels are taken out of the forest. Besides the
// label image only the bitmaps of two rows and the labels of one row's runs are needed.
#include <cstdint>
#include <cstring>
#include <vector>

#include "analysis/analysis_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Bit x of the row map is set when source[x - x0] is not zero, for x0 <= x < x1; the other
// bits are zero. Returns false when no bit is set.
bool MapRow(const unsigned char* source, int x0, int x1, uint64_t* map, int words) {
    std::memset(map, 0, static_cast<size_t>(words) * sizeof(uint64_t));
    const unsigned char* p = source - x0;
    uint64_t any = 0;
    int x = x0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; x + 64 <= x1; x += 64) {
        const uint64_t z0 = static_cast<uint32_t>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x)), zero)));
        const uint64_t z1 = static_cast<uint32_t>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x + 16)), zero)));
        const uint64_t z2 = static_cast<uint32_t>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x + 32)), zero)));
        const uint64_t z3 = static_cast<uint32_t>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x + 48)), zero)));
        const uint64_t bits = ~(z0 | z1 << 16 | z2 << 32 | z3 << 48);
        const int w = x >> 6, shift = x & 63;
        map[w] |= bits << shift;
        if (shift != 0) map[w + 1] |= bits >> (64 - shift);
        any |= bits;
    }
#endif
    for (; x < x1; ++x) {
        const uint64_t bit = p[x] != 0 ? 1 : 0;
        map[x >> 6] |= bit << (x & 63);
        any |= bit;
    }
    return any != 0;
}

// The next run [start, end) of a row map that starts at or after from.
inline bool NextRun(const uint64_t* map, int words, int from, int* start, int* end) {
    int w = from >> 6;
    if (w >= words) return false;
    uint64_t bits = map[w] & (~uint64_t{0} << (from & 63));
    while (bits == 0) {
        if (++w == words) return false;
        bits = map[w];
    }
    const int s = (w << 6) + __builtin_ctzll(bits);
    uint64_t gaps = ~map[w] & (~uint64_t{0} << (s & 63));
    while (gaps == 0) {
        if (++w == words) {
            *start = s;
            *end = words << 6;
            return true;
        }
        gaps = ~map[w];
    }
    *start = s;
    *end = (w << 6) + __builtin_ctzll(gaps);
    return true;
}

// Root of run i, halving the path on the way.
inline int Root(int* forest, int i) {
    for (;;) {
        const int parent = forest[i];
        if (parent == i) return i;
        const int grand = forest[parent];
        forest[i] = grand;
        i = grand;
    }
}

// Joins the runs of a row, numbered from first, to the touching runs of the row above,
// numbered from aboveFirst: those that share a column (kReach 0, 4-connectivity) or come
// within one column (kReach 1, 8-connectivity). Returns the number of runs of the row.
template <int kReach>
int JoinRow(const uint64_t* above, const uint64_t* row, int words, int* forest, int aboveFirst,
            int first) {
    int as = 0, ae = 0;
    int a = aboveFirst;
    bool hasAbove = NextRun(above, words, 0, &as, &ae);
    int from = 0, s = 0, e = 0;
    int run = first;
    while (NextRun(row, words, from, &s, &e)) {
        from = e;
        const int lo = s - kReach, hi = e - 1 + kReach;
        while (hasAbove && ae - 1 < lo) {
            hasAbove = NextRun(above, words, ae, &as, &ae);
            ++a;
        }
        int root = run;
        bool joined = false;
        while (hasAbove && as <= hi) {
            const int r = Root(forest, a);
            if (!joined) {
                root = r;
                joined = true;
            } else if (r < root) {
                forest[root] = r;
                root = r;
            } else if (r > root) {
                forest[r] = root;
            }
            // A run above that reaches the first column the next run could touch stays.
            if (ae - 1 + kReach > e) break;
            hasAbove = NextRun(above, words, ae, &as, &ae);
            ++a;
        }
        forest[run++] = root;
    }
    return run - first;
}

// Number of runs of a row map.
inline int RunCount(const uint64_t* map, int words) {
    int n = 0;
    uint64_t carry = 0;
    for (int w = 0; w < words; ++w) {
        n += __builtin_popcountll(map[w] & ~(map[w] << 1 | carry));
        carry = map[w] >> 63;
    }
    return n;
}

// Eight ints of one value.
inline void Fill8(int* p, int value) {
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi32(value);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4), v);
#else
    for (int i = 0; i < 8; ++i) p[i] = value;
#endif
}

}  // namespace

int kivLabelRuns(const unsigned char* source, std::ptrdiff_t sourceStep, int x0, int x1, int y0,
                 int y1, int* labels, std::ptrdiff_t labelStep, int width, int height, bool cross) {
    const int words = (width + 63) >> 6;
    // Two row maps; small images keep them here.
    uint64_t local[8];
    std::vector<uint64_t> heap;
    uint64_t* maps = local;
    if (2 * words > 8) {
        heap.resize(2 * static_cast<size_t>(words));
        maps = heap.data();
    }
    // The labels of one row's runs: at most one run in two pixels.
    const int maxRuns = (width + 1) / 2;
    int localRuns[16];
    std::vector<int> heapRuns;
    int* runLabels = localRuns;
    if (maxRuns > 16) {
        heapRuns.resize(static_cast<size_t>(maxRuns));
        runLabels = heapRuns.data();
    }
    uint64_t* above = maps;
    uint64_t* row = maps + words;
    const bool any = x1 > x0 && y1 > y0;

    // The forest: entry r of the label image holds the parent of run r. Runs of rows before y
    // number at most y * (width + 1) / 2, which is no more than the ints of those rows.
    int* forest = labels;
    int runs = 0;
    if (any) {
        int aboveRuns = 0;
        for (int y = y0; y < y1; ++y) {
            int n = 0;
            if (MapRow(source + (y - y0) * sourceStep, x0, x1, row, words)) {
                if (aboveRuns == 0) {
                    n = RunCount(row, words);
                    for (int k = 0; k < n; ++k) forest[runs + k] = runs + k;
                } else if (cross) {
                    n = JoinRow<0>(above, row, words, forest, runs - aboveRuns, runs);
                } else {
                    n = JoinRow<1>(above, row, words, forest, runs - aboveRuns, runs);
                }
            }
            runs += n;
            aboveRuns = n;
            uint64_t* t = above;
            above = row;
            row = t;
        }
    }

    // Labels in run order: a root takes the next one, any other run its parent's, which comes
    // before it and is already final.
    int next = 1;
    for (int r = 0; r < runs; ++r) {
        const int parent = forest[r];
        const int inherited = forest[parent];
        const bool root = parent == r;
        forest[r] = root ? next : inherited;
        next += root;
    }

    // Rows are written from the bottom up, so a row never covers entries of the runs above it.
    int end = runs;
    for (int y = height - 1; y >= 0; --y) {
        int* out = labels + y * labelStep;
        const int n =
            any && y >= y0 && y < y1 && MapRow(source + (y - y0) * sourceStep, x0, x1, row, words)
                ? RunCount(row, words)
                : 0;
        if (n > 0) {
            end -= n;
            std::memcpy(runLabels, forest + end, static_cast<size_t>(n) * sizeof(int));
        }
        std::memset(out, 0, static_cast<size_t>(labelStep) * sizeof(int));
        int from = 0, s = 0, e = 0;
        for (int k = 0; k < n && NextRun(row, words, from, &s, &e); ++k) {
            from = e;
            const int label = runLabels[k];
            if (e + 8 <= labelStep) {
                // Whole blocks of 8 from the run's start; what they write past the run's end
                // is cleared again, and the next run rewrites its own pixels.
                int x = s;
                do {
                    Fill8(out + x, label);
                    x += 8;
                } while (x < e);
                Fill8(out + e, 0);
            } else {
                for (int x = s; x < e; ++x) out[x] = label;
            }
        }
    }
    return next - 1;
}
