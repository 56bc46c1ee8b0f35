// Labelling by runs in two passes, with the same labels as the traversal.
//
// The first pass numbers the runs of non-zero pixels in raster order and joins each run to the
// runs of the row above that touch it, in a union-find forest whose unions keep the smaller
// number as the root. A region's root is thus its first run, which starts at its first pixel
// in raster order: the pixel at which the traversal's scan meets the region. Numbering the
// roots in run order therefore gives the traversal's labels. The forest lives in the label
// image itself (one int per run, at most one run in two pixels); the rows are then written
// from the bottom up, each after its runs' labels are taken out of the forest.
//
// Rows are handled as bitmaps: the runs of a row above that touch a run are found by counting
// the starts and ends of runs before its columns, so no run list of that row is kept. Besides
// the label image the pass needs the bitmaps of two rows and two ints for every two pixels of
// a row; a label image of one row needs only its bitmap.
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
    uint64_t any = 0;
    int x = x0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; x + 64 <= x1; x += 64) {
        const unsigned char* p = source + (x - x0);
        uint64_t zeros = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            zeros |= static_cast<uint64_t>(
                         static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))))
                     << (16 * k);
        }
        const uint64_t bits = ~zeros;
        const int w = x >> 6, shift = x & 63;
        map[w] |= bits << shift;
        if (shift != 0) map[w + 1] |= bits >> (64 - shift);
        any |= bits;
    }
#endif
    for (; x < x1; ++x) {
        const uint64_t bit = source[x - x0] != 0 ? 1 : 0;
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

// Where the runs of a row start and end: bit x of starts is set when pixel x is foreground and
// pixel x - 1 is not, bit x of ends when pixel x - 1 is foreground and pixel x is not (x may be
// the width). below[w] counts the bits of the words before w. The arrays have words + 1
// entries, the last word zero, so that positions up to 64 * words + 63 can be counted.
struct tRowEdges {
    uint64_t* starts;
    uint64_t* ends;
    int* startsBelow;
    int* endsBelow;

    void Build(const uint64_t* map, int words) {
        uint64_t carry = 0;
        int s = 0, e = 0;
        for (int w = 0; w < words; ++w) {
            const uint64_t before = map[w] << 1 | carry;
            carry = map[w] >> 63;
            starts[w] = map[w] & ~before;
            ends[w] = ~map[w] & before;
            startsBelow[w] = s;
            endsBelow[w] = e;
            s += __builtin_popcountll(starts[w]);
            e += __builtin_popcountll(ends[w]);
        }
        starts[words] = 0;
        ends[words] = carry;  // a run that ends at 64 * words
        startsBelow[words] = s;
        endsBelow[words] = e;
    }
};

// Number of set bits at positions below q.
inline int CountBelow(const uint64_t* bits, const int* below, int q) {
    const int w = q >> 6;
    return below[w] + __builtin_popcountll(bits[w] & ((uint64_t{1} << (q & 63)) - 1));
}

// Starts and (exclusive) ends of the runs of a row, in order; returns their number.
inline int ListRuns(const tRowEdges& edges, int words, int* starts, int* ends) {
    int n = 0;
    for (int w = 0; w < words; ++w) {
        for (uint64_t b = edges.starts[w]; b != 0; b &= b - 1) {
            starts[n++] = (w << 6) + __builtin_ctzll(b);
        }
    }
    int m = 0;
    for (int w = 0; w <= words; ++w) {
        for (uint64_t b = edges.ends[w]; b != 0; b &= b - 1)
            ends[m++] = (w << 6) + __builtin_ctzll(b);
    }
    return n;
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

// Joins runs first, first + 1, ... of a row to the touching runs of the row above (numbered
// from aboveFirst): those that share a column (kReach 0, 4-connectivity) or come within one
// column (kReach 1, 8-connectivity). Run j above, [as, ae), touches run [s, e) when
// as < e + kReach and ae > s - kReach.
template <int kReach>
void JoinRow(const tRowEdges& above, const int* starts, const int* ends, int n, int* forest,
             int aboveFirst, int first) {
    for (int k = 0; k < n; ++k) {
        const int s = starts[k], e = ends[k], run = first + k;
        const int lo = s - kReach < 0 ? 0 : CountBelow(above.ends, above.endsBelow, s - kReach + 1);
        const int hi = CountBelow(above.starts, above.startsBelow, e + kReach);
        // Whether the run touches a run above is as likely as not in noisy pictures, so the
        // first look-up is made without a branch: from the run itself when it touches none.
        forest[run] = run;
        const int touches = -static_cast<int>(lo < hi);
        const int i = ((aboveFirst + lo) & touches) | (run & ~touches);
        const int p1 = forest[i];
        const int p2 = forest[p1];
        int root = forest[p2] == p2 ? p2 : Root(forest, p2);
        for (int j = lo + 1; j < hi; ++j) {
            const int r = Root(forest, aboveFirst + j);
            if (r < root) {
                forest[root] = r;
                root = r;
            } else if (r > root) {
                forest[r] = root;
            }
        }
        forest[run] = root;
    }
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

// Fixed scratch for narrow images, so that they allocate nothing.
constexpr int kLocalWidth = 256;
constexpr int kLocalWords = kLocalWidth / 64 + 1;

// A label image of one row: every run is a region of its own.
int LabelOneRow(const unsigned char* source, bool any, int x0, int x1, int* labels,
                std::ptrdiff_t labelStep, uint64_t* map, int words) {
    std::memset(labels, 0, static_cast<size_t>(labelStep) * sizeof(int));
    if (!any || !MapRow(source, x0, x1, map, words)) return 0;
    int next = 1, from = 0, s = 0, e = 0;
    while (NextRun(map, words, from, &s, &e)) {
        for (int x = s; x < e; ++x) labels[x] = next;
        ++next;
        from = e;
    }
    return next - 1;
}

}  // namespace

int kivLabelRuns(const unsigned char* source, std::ptrdiff_t sourceStep, int x0, int x1, int y0,
                 int y1, int* labels, std::ptrdiff_t labelStep, int width, int height, bool cross) {
    const int words = (width + 63) >> 6;
    uint64_t localMap[kLocalWords];
    std::vector<uint64_t> heapMap;
    uint64_t* map = localMap;
    if (words + 1 > kLocalWords) {
        heapMap.resize(static_cast<size_t>(words) + 1);
        map = heapMap.data();
    }
    const bool any = x1 > x0 && y1 > y0;
    if (height == 1) return LabelOneRow(source, any, x0, x1, labels, labelStep, map, words);

    // Edges of two rows, and two ints for every two pixels: the starts and ends of one row's
    // runs in the first pass, the values of one row's stretches in the second.
    const size_t edgeWords = static_cast<size_t>(words) + 1;
    // A row has at most (width + 1) / 2 runs and one stretch more than twice as many.
    const size_t listInts = 2 * ((static_cast<size_t>(width) + 1) / 2) + 2;
    uint64_t localBits[4 * kLocalWords];
    int localInts[4 * kLocalWords + 2 * ((kLocalWidth + 1) / 2) + 2];
    std::vector<uint64_t> heapBits;
    std::vector<int> heapInts;
    uint64_t* bits = localBits;
    int* ints = localInts;
    if (width > kLocalWidth) {
        heapBits.resize(4 * edgeWords);
        heapInts.resize(4 * edgeWords + listInts);
        bits = heapBits.data();
        ints = heapInts.data();
    }
    tRowEdges above = {bits, bits + edgeWords, ints, ints + edgeWords};
    tRowEdges row = {bits + 2 * edgeWords, bits + 3 * edgeWords, ints + 2 * edgeWords,
                     ints + 3 * edgeWords};
    int* list = ints + 4 * edgeWords;
    int* runStarts = list;
    int* runEnds = list + listInts / 2;

    // The forest: entry r of the label image holds the parent of run r. Runs of rows before y
    // number at most y * (width + 1) / 2, which is no more than the ints of those rows.
    int* forest = labels;
    int runs = 0;
    if (any) {
        int aboveRuns = 0;
        for (int y = y0; y < y1; ++y) {
            int n = 0;
            if (MapRow(source + (y - y0) * sourceStep, x0, x1, map, words)) {
                row.Build(map, words);
                n = ListRuns(row, words, runStarts, runEnds);
                if (aboveRuns == 0) {
                    for (int k = 0; k < n; ++k) forest[runs + k] = runs + k;
                } else if (cross) {
                    JoinRow<0>(above, runStarts, runEnds, n, forest, runs - aboveRuns, runs);
                } else {
                    JoinRow<1>(above, runStarts, runEnds, n, forest, runs - aboveRuns, runs);
                }
                const tRowEdges t = above;
                above = row;
                row = t;
            }
            runs += n;
            aboveRuns = n;
        }
    }

    // Labels in run order: a root takes the next one, any other run its parent's, which comes
    // before it and is already final.
    int next = 1;
    for (int r = 0; r < runs; ++r) {
        // Half the runs of a noisy picture are roots: select by mask, not by branch.
        const int parent = forest[r];
        const int inherited = forest[parent];
        const int root = -static_cast<int>(parent == r);
        forest[r] = (next & root) | (inherited & ~root);
        next -= root;
    }

    // Rows are written from the bottom up, so a row never covers the entries of the runs above
    // it. A row is a sequence of stretches, background and runs in turn, each starting where
    // bit x of the map differs from bit x - 1; stretch 2k + 1 is run k.
    int* stretch = list;
    // Blocks of 8 written from a stretch in any word but the last stay inside the row when
    // the row is padded to a multiple of 8 ints.
    const bool blocks =
        labelStep >= ((static_cast<std::ptrdiff_t>(width) + 7) & ~std::ptrdiff_t{7});
    int end = runs;
    for (int y = height - 1; y >= 0; --y) {
        int* out = labels + y * labelStep;
        int n = 0;
        if (any && y >= y0 && y < y1 &&
            MapRow(source + (y - y0) * sourceStep, x0, x1, map, words)) {
            row.Build(map, words);
            n = row.startsBelow[words];
        }
        if (n == 0) {
            std::memset(out, 0, static_cast<size_t>(labelStep) * sizeof(int));
            continue;
        }
        end -= n;
        stretch[0] = 0;
        for (int k = 0; k < n; ++k) {
            stretch[2 * k + 1] = forest[end + k];
            stretch[2 * k + 2] = 0;
        }
        int index = 0;
        uint64_t carry = 0;
        for (int w = 0; w < words; ++w) {
            int* o = out + (w << 6);
            const uint64_t changes = map[w] ^ (map[w] << 1 | carry);
            carry = map[w] >> 63;
            if (w + 1 < words && blocks) {
                // Each stretch is written in blocks of 8 from its start; what a block writes
                // past the stretch's end is rewritten by the next stretch, whose first block
                // reaches further. The last word's blocks would leave the row: see below.
                int i = 0, value = stretch[index];
                for (uint64_t c = changes; c != 0; c &= c - 1) {
                    const int to = __builtin_ctzll(c);
                    do {
                        Fill8(o + i, value);
                        i += 8;
                    } while (i < to);
                    i = to;
                    value = stretch[++index];
                }
                do {
                    Fill8(o + i, value);
                    i += 8;
                } while (i < 64);
            } else {
                const int count = width - (w << 6) < 64 ? width - (w << 6) : 64;
                for (int i = 0; i < count; ++i) {
                    index += static_cast<int>((changes >> i) & 1);
                    o[i] = stretch[index];
                }
            }
        }
        for (int x = width; x < labelStep; ++x) out[x] = 0;
    }
    return next - 1;
}
