// Labelling by runs in two passes, with the same labels as the traversal.
//
// The first pass finds the runs of non-zero pixels of each row and joins each run to the runs
// of the row above that touch it. A run is known by the index of its first pixel in the label
// image, and the label image itself holds the union-find forest: the int at a run's first
// pixel is one more than the index of its parent, and a root points at itself. A union keeps
// the smaller index as the root, so every root is the first pixel, in raster order, of its
// region: the pixel at which the traversal's scan meets the region. The second pass walks the
// runs in raster order again; a root gets the next label, any other run the label already
// written at its parent, which lies before it. Besides the label image only the bitmaps of two
// rows are needed.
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

// Root of the run at index i, halving the path on the way.
inline int Root(int* forest, int i) {
    for (;;) {
        const int parent = forest[i] - 1;
        if (parent == i) return i;
        const int grand = forest[parent] - 1;
        forest[i] = grand + 1;
        i = grand;
    }
}

// Joins the runs of a row to the touching runs of the row above: those that share a column
// (kReach 0, 4-connectivity) or come within one column (kReach 1, 8-connectivity).
template <int kReach>
void JoinRow(const uint64_t* above, const uint64_t* row, int words, int* forest, int aboveBase,
             int rowBase) {
    int as = 0, ae = 0;
    bool hasAbove = NextRun(above, words, 0, &as, &ae);
    int from = 0, s = 0, e = 0;
    while (NextRun(row, words, from, &s, &e)) {
        from = e;
        const int lo = s - kReach, hi = e - 1 + kReach;
        while (hasAbove && ae - 1 < lo) hasAbove = NextRun(above, words, ae, &as, &ae);
        int root = rowBase + s;
        bool joined = false;
        while (hasAbove && as <= hi) {
            const int r = Root(forest, aboveBase + as);
            if (!joined) {
                root = r;
                joined = true;
            } else if (r < root) {
                forest[root] = r + 1;
                root = r;
            } else if (r > root) {
                forest[r] = root + 1;
            }
            // A run above that reaches the first column the next run could touch stays.
            if (ae - 1 + kReach > e) break;
            hasAbove = NextRun(above, words, ae, &as, &ae);
        }
        forest[rowBase + s] = root + 1;
    }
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
    uint64_t* above = maps;
    uint64_t* row = maps + words;
    const bool any = x1 > x0 && y1 > y0;

    if (any) {
        bool aboveAny = false;
        for (int y = y0; y < y1; ++y) {
            const bool rowAny = MapRow(source + (y - y0) * sourceStep, x0, x1, row, words);
            const int rowBase = static_cast<int>(y * labelStep);
            if (rowAny) {
                if (!aboveAny) {
                    // No row above to join: every run is a root.
                    int from = 0, s = 0, e = 0;
                    while (NextRun(row, words, from, &s, &e)) {
                        labels[rowBase + s] = rowBase + s + 1;
                        from = e;
                    }
                } else if (cross) {
                    JoinRow<0>(above, row, words, labels, rowBase - static_cast<int>(labelStep),
                               rowBase);
                } else {
                    JoinRow<1>(above, row, words, labels, rowBase - static_cast<int>(labelStep),
                               rowBase);
                }
            }
            aboveAny = rowAny;
            uint64_t* t = above;
            above = row;
            row = t;
        }
    }

    int next = 1;
    for (int y = 0; y < height; ++y) {
        int* out = labels + y * labelStep;
        int x = 0;
        if (any && y >= y0 && y < y1 &&
            MapRow(source + (y - y0) * sourceStep, x0, x1, row, words)) {
            const int rowBase = static_cast<int>(y * labelStep);
            int from = 0, s = 0, e = 0;
            while (NextRun(row, words, from, &s, &e)) {
                for (; x < s; ++x) out[x] = 0;
                const int parent = out[s] - 1;
                const int label = parent == rowBase + s ? next++ : labels[parent];
                for (; x < e; ++x) out[x] = label;
                from = e;
            }
        }
        for (; x < labelStep; ++x) out[x] = 0;
    }
    return next - 1;
}
