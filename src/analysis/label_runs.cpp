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
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "analysis/analysis_internal.h"
#include "core/parallel.h"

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

// The scratch of one strip: a row map, the edges of two rows, and the run or stretch lists of
// one row. Narrow images of one strip use fixed arrays and allocate nothing.
struct tScratch {
    uint64_t* map;
    tRowEdges above, row;
    int* runStarts;
    int* runEnds;
    int* stretch;
};

struct tScratchSizes {
    int words;
    size_t edgeWords;
    size_t listInts;
    // A row has at most (width + 1) / 2 runs and one stretch more than twice as many.
    explicit tScratchSizes(int width)
        : words((width + 63) >> 6),
          edgeWords(static_cast<size_t>(words) + 1),
          listInts(2 * ((static_cast<size_t>(width) + 1) / 2) + 2) {}
    size_t Bits() const { return 5 * edgeWords; }  // the map, then four edge arrays
    size_t Ints() const { return 4 * edgeWords + listInts; }
};

tScratch ScratchAt(const tScratchSizes& z, uint64_t* bits, int* ints) {
    tScratch t;
    t.map = bits;
    bits += z.edgeWords;
    t.above = {bits, bits + z.edgeWords, ints, ints + z.edgeWords};
    t.row = {bits + 2 * z.edgeWords, bits + 3 * z.edgeWords, ints + 2 * z.edgeWords,
             ints + 3 * z.edgeWords};
    int* list = ints + 4 * z.edgeWords;
    t.runStarts = list;
    t.runEnds = list + z.listInts / 2;
    t.stretch = list;
    return t;
}

// What the labelling sees of its source: the rectangle x0 .. x1 - 1, y0 .. y1 - 1 of
// foreground candidates in a label image of width x height.
struct tSource {
    const unsigned char* data;
    std::ptrdiff_t step;
    int x0, x1, y0, y1;
    int width, words;
    bool any;
    // Maps row y (of the label image) into map; false when it has no foreground.
    bool Map(int y, uint64_t* map) const {
        if (!any || y < y0 || y >= y1) return false;
        return MapRow(data + (y - y0) * step, x0, x1, map, words);
    }
};

// The first pass over rows a .. b - 1: their runs numbered from 0 in raster order, each
// joined to the touching runs of the row above within these rows, in the forest (entry r: the
// parent of run r). Returns the number of runs.
int JoinRuns(const tSource& src, int a, int b, int* forest, bool cross, tScratch& t) {
    int runs = 0, aboveRuns = 0;
    for (int y = a; y < b; ++y) {
        int n = 0;
        if (src.Map(y, t.map)) {
            t.row.Build(t.map, src.words);
            n = ListRuns(t.row, src.words, t.runStarts, t.runEnds);
            if (aboveRuns == 0) {
                for (int k = 0; k < n; ++k) forest[runs + k] = runs + k;
            } else if (cross) {
                JoinRow<0>(t.above, t.runStarts, t.runEnds, n, forest, runs - aboveRuns, runs);
            } else {
                JoinRow<1>(t.above, t.runStarts, t.runEnds, n, forest, runs - aboveRuns, runs);
            }
            const tRowEdges e = t.above;
            t.above = t.row;
            t.row = e;
        }
        runs += n;
        aboveRuns = n;
    }
    return runs;
}

// Writes rows a .. b - 1 from the bottom up, each run taking value(forest entry), each row
// after its runs' entries are taken out of the forest: a row never covers the entries of the
// runs above it, since the runs of rows before y number at most (y - a) * (width + 1) / 2.
// A row is a sequence of stretches, background and runs in turn, each starting where bit x
// of the map differs from bit x - 1; stretch 2k + 1 is run k.
template <typename Value>
void WriteRows(const tSource& src, int a, int b, int runs, const int* forest, int* labels,
               std::ptrdiff_t labelStep, tScratch& t, const Value& value) {
    const int width = src.width, words = src.words;
    uint64_t* map = t.map;
    int* stretch = t.stretch;
    // Blocks of 8 written from a stretch in any word but the last stay inside the row when
    // the row is padded to a multiple of 8 ints.
    const bool blocks =
        labelStep >= ((static_cast<std::ptrdiff_t>(width) + 7) & ~std::ptrdiff_t{7});
    int end = runs;
    for (int y = b - 1; y >= a; --y) {
        int* out = labels + y * labelStep;
        int n = 0;
        if (src.Map(y, map)) {
            t.row.Build(map, words);
            n = t.row.startsBelow[words];
        }
        if (n == 0) {
            std::memset(out, 0, static_cast<size_t>(labelStep) * sizeof(int));
            continue;
        }
        end -= n;
        stretch[0] = 0;
        for (int k = 0; k < n; ++k) {
            stretch[2 * k + 1] = value(forest[end + k]);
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
                int i = 0, v = stretch[index];
                for (uint64_t c = changes; c != 0; c &= c - 1) {
                    const int to = __builtin_ctzll(c);
                    do {
                        Fill8(o + i, v);
                        i += 8;
                    } while (i < to);
                    i = to;
                    v = stretch[++index];
                }
                do {
                    Fill8(o + i, v);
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
}

// Labels in run order for runs from .. to - 1: a root takes the next one, any other run its
// parent's, which comes before it and is already final. Returns the next label.
int NumberRuns(int* forest, int from, int to, int next) {
    for (int r = from; r < to; ++r) {
        // Half the runs of a noisy picture are roots: select by mask, not by branch.
        const int parent = forest[r];
        const int inherited = forest[parent];
        const int root = -static_cast<int>(parent == r);
        forest[r] = (next & root) | (inherited & ~root);
        next -= root;
    }
    return next;
}

// The labels of all runs; returns their number.
int NumberRoots(int* forest, int runs) { return NumberRuns(forest, 0, runs, 1) - 1; }

int LabelOneStrip(const tSource& src, int* labels, std::ptrdiff_t labelStep, int height, bool cross,
                  tScratch& t) {
    // The forest: entry r of the label image holds the parent of run r. Runs of rows before y
    // number at most y * (width + 1) / 2, which is no more than the ints of those rows.
    int* forest = labels;
    const int runs = JoinRuns(src, 0, height, forest, cross, t);
    const int count = NumberRoots(forest, runs);
    WriteRows(src, 0, height, runs, forest, labels, labelStep, t, [](int v) { return v; });
    return count;
}

// Labelling in horizontal strips, each first labelled on its own, with its forest in its own
// rows. The strips' regions that meet across a border are then joined in a small forest over
// the roots of the border rows' runs (keys), whose unions keep the smaller global run number,
// as within a strip. A region's number is the count of true roots (roots not joined to an
// earlier one) up to its own, so the labels are those of one strip. Every step but the unions
// themselves runs strip by strip (or border by border) in parallel.
struct tStrips {
    int count;
    int room;                    // entries per strip (or border) in the lists below
    std::vector<int> first;      // first row of each strip, and the height at the end
    std::vector<int> runs;       // runs of each strip
    std::vector<int> trueRoots;  // roots of each strip not joined to an earlier one
    std::vector<int> base;       // labels of the strips before
    // Per border, the pairs of touching roots (the root in the strip above and the one below,
    // local run numbers; then their key numbers). Per strip, its keys: the roots of its border
    // rows' runs that touch a run across, sorted; key number k * room + position. Per key
    // number: the parent in the keys' forest, the rank among the strip's true roots, the label.
    std::vector<int> pairs, pairCount, keys, keyCount, parent, rank, label;

    // Everything allocated before the first label is written. A border row has at most
    // (width + 1) / 2 runs, and two rows at most width + 1 pairs of touching runs.
    tStrips(int strips, int width)
        : count(strips),
          room(2 * (width + 2)),
          first(strips + 1),
          runs(strips),
          trueRoots(strips),
          base(strips + 1),
          pairs(static_cast<size_t>(strips) * room),
          pairCount(strips),
          keys(static_cast<size_t>(strips) * room),
          keyCount(strips),
          parent(static_cast<size_t>(strips) * room),
          rank(static_cast<size_t>(strips) * room),
          label(static_cast<size_t>(strips) * room) {}
};

int FindKey(std::vector<int>& parent, int i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// Root of run i, reading the forest only (strips' forests are read at two borders at once).
inline int RootOf(const int* forest, int i) {
    while (forest[i] != i) i = forest[i];
    return i;
}

// The touching pairs of border k: the runs of strip k's last row against those of strip
// k + 1's first row, with the touch test of the first pass.
void BorderPairs(const tSource& src, const int* above, const int* below, int k, bool cross,
                 tStrips& st, tScratch& t) {
    int n = 0;
    int* pairs = st.pairs.data() + static_cast<size_t>(k) * st.room;
    const int last = st.first[k + 1] - 1, next = st.first[k + 1];
    if (st.runs[k] > 0 && st.runs[k + 1] > 0 && src.Map(last, t.map)) {
        t.above.Build(t.map, src.words);
        const int aboveRuns = t.above.startsBelow[src.words];
        const int aboveFirst = st.runs[k] - aboveRuns;
        if (src.Map(next, t.map)) {
            t.row.Build(t.map, src.words);
            const int runs = ListRuns(t.row, src.words, t.runStarts, t.runEnds);
            const int reach = cross ? 0 : 1;
            for (int j = 0; j < runs; ++j) {
                const int s = t.runStarts[j], e = t.runEnds[j];
                const int lo =
                    s - reach < 0 ? 0 : CountBelow(t.above.ends, t.above.endsBelow, s - reach + 1);
                const int hi = CountBelow(t.above.starts, t.above.startsBelow, e + reach);
                if (lo >= hi) continue;
                const int rb = RootOf(below, j);
                for (int i = lo; i < hi; ++i) {
                    pairs[2 * n] = RootOf(above, aboveFirst + i);
                    pairs[2 * n + 1] = rb;
                    ++n;
                }
            }
        }
    }
    st.pairCount[k] = n;
}

// The keys of strip k, sorted: its roots in the pairs of the borders above and below it.
void StripKeys(int k, tStrips& st) {
    int* keys = st.keys.data() + static_cast<size_t>(k) * st.room;
    int n = 0;
    if (k > 0) {
        const int* p = st.pairs.data() + static_cast<size_t>(k - 1) * st.room;
        for (int i = 0; i < st.pairCount[k - 1]; ++i) keys[n++] = p[2 * i + 1];
    }
    if (k + 1 < st.count) {
        const int* p = st.pairs.data() + static_cast<size_t>(k) * st.room;
        for (int i = 0; i < st.pairCount[k]; ++i) keys[n++] = p[2 * i];
    }
    std::sort(keys, keys + n);
    st.keyCount[k] = static_cast<int>(std::unique(keys, keys + n) - keys);
}

int KeyOf(const tStrips& st, int k, int root) {
    const int* keys = st.keys.data() + static_cast<size_t>(k) * st.room;
    return k * st.room +
           static_cast<int>(std::lower_bound(keys, keys + st.keyCount[k], root) - keys);
}

// Labels of strip k in run order, as NumberRoots, with the strip's keys: a root joined to an
// earlier one takes -(key + 1), resolved when the rows are written; a true root its rank among
// the strip's true roots. Returns the number of true roots.
int NumberStripRoots(int* forest, int k, tStrips& st) {
    const int* keys = st.keys.data() + static_cast<size_t>(k) * st.room;
    int next = 1, r = 0;
    for (int i = 0; i < st.keyCount[k]; ++i) {
        const int at = keys[i];  // a root
        const int key = k * st.room + i;
        next = NumberRuns(forest, r, at, next);
        if (st.parent[key] != key) {
            forest[at] = -(key + 1);
        } else {
            st.rank[key] = next;
            forest[at] = next++;
        }
        r = at + 1;
    }
    return NumberRuns(forest, r, st.runs[k], next) - 1;
}

int LabelStrips(const tSource& src, int* labels, std::ptrdiff_t labelStep, int height, bool cross,
                const tScratchSizes& z, int strips) {
    std::vector<uint64_t> bits(z.Bits() * strips);
    std::vector<int> ints(z.Ints() * strips);
    tStrips st(strips, src.width);
    for (int k = 0; k <= strips; ++k) {
        st.first[k] = static_cast<int>(static_cast<long long>(height) * k / strips);
    }
    auto scratch = [&](int k) {
        return ScratchAt(z, bits.data() + z.Bits() * k, ints.data() + z.Ints() * k);
    };
    auto forestOf = [&](int k) { return labels + st.first[k] * labelStep; };
    auto eachStrip = [](int count, auto step) {
        kivParallelFor(count, 1, [&](int k0, int k1) {
            for (int k = k0; k < k1; ++k) step(k);
        });
    };
    eachStrip(strips, [&](int k) {
        tScratch t = scratch(k);
        st.runs[k] = JoinRuns(src, st.first[k], st.first[k + 1], forestOf(k), cross, t);
    });
    eachStrip(strips - 1, [&](int k) {
        tScratch t = scratch(k);
        BorderPairs(src, forestOf(k), forestOf(k + 1), k, cross, st, t);
    });
    eachStrip(strips, [&](int k) { StripKeys(k, st); });
    eachStrip(strips - 1, [&](int k) {
        int* p = st.pairs.data() + static_cast<size_t>(k) * st.room;
        for (int i = 0; i < st.pairCount[k]; ++i) {
            p[2 * i] = KeyOf(st, k, p[2 * i]);
            p[2 * i + 1] = KeyOf(st, k + 1, p[2 * i + 1]);
        }
    });
    // The unions, one border after another; key numbers follow the global run order.
    for (int k = 0; k < strips; ++k) {
        for (int i = 0; i < st.keyCount[k]; ++i) st.parent[k * st.room + i] = k * st.room + i;
    }
    for (int k = 0; k + 1 < strips; ++k) {
        const int* p = st.pairs.data() + static_cast<size_t>(k) * st.room;
        for (int i = 0; i < st.pairCount[k]; ++i) {
            int a = FindKey(st.parent, p[2 * i]);
            int b = FindKey(st.parent, p[2 * i + 1]);
            if (a == b) continue;
            if (a > b) std::swap(a, b);
            st.parent[b] = a;
        }
    }
    // In key order every parent comes first, so one pass leaves each key pointing at its root.
    for (int k = 0; k < strips; ++k) {
        for (int i = 0; i < st.keyCount[k]; ++i) {
            const int key = k * st.room + i;
            st.parent[key] = st.parent[st.parent[key]];
        }
    }
    eachStrip(strips, [&](int k) { st.trueRoots[k] = NumberStripRoots(forestOf(k), k, st); });
    for (int k = 0; k < strips; ++k) st.base[k + 1] = st.base[k] + st.trueRoots[k];
    for (int k = 0; k < strips; ++k) {
        for (int i = 0; i < st.keyCount[k]; ++i) {
            const int key = k * st.room + i;
            if (st.parent[key] == key) st.label[key] = st.base[k] + st.rank[key];
        }
    }
    for (int k = 0; k < strips; ++k) {
        for (int i = 0; i < st.keyCount[k]; ++i) {
            const int key = k * st.room + i;
            st.label[key] = st.label[st.parent[key]];
        }
    }
    eachStrip(strips, [&](int k) {
        tScratch t = scratch(k);
        const int base = st.base[k];
        const int* label = st.label.data();
        WriteRows(src, st.first[k], st.first[k + 1], st.runs[k], forestOf(k), labels, labelStep, t,
                  [base, label](int v) { return v > 0 ? base + v : label[-v - 1]; });
    });
    return st.base[strips];
}

}  // namespace

int kivLabelRuns(const unsigned char* source, std::ptrdiff_t sourceStep, int x0, int x1, int y0,
                 int y1, int* labels, std::ptrdiff_t labelStep, int width, int height, bool cross) {
    const tScratchSizes z(width);
    const int words = z.words;
    tSource src{source, sourceStep, x0, x1, y0, y1, width, words, x1 > x0 && y1 > y0};
    if (height == 1) {
        uint64_t localMap[kLocalWords];
        std::vector<uint64_t> heapMap;
        uint64_t* map = localMap;
        if (words + 1 > kLocalWords) {
            heapMap.resize(static_cast<size_t>(words) + 1);
            map = heapMap.data();
        }
        return LabelOneRow(source, src.any, x0, x1, labels, labelStep, map, words);
    }
    // Strips of at least a few rows each, worth a thread: a row costs its source bytes and
    // its labels written twice.
    // Four strips per thread, taken in turn, even out strips of unequal cost and threads
    // that the system runs late.
    const int grain = kivGrain(9LL * width);
    const tKivParallelPlan plan = kivPlanParallel(height, grain);
    if (plan.slots > 1 && src.any) {
        const int strips = std::min(4 * plan.slots, height / grain);
        return LabelStrips(src, labels, labelStep, height, cross, z, std::max(strips, plan.slots));
    }
    uint64_t localBits[5 * kLocalWords];
    int localInts[4 * kLocalWords + 2 * ((kLocalWidth + 1) / 2) + 2];
    std::vector<uint64_t> heapBits;
    std::vector<int> heapInts;
    uint64_t* bits = localBits;
    int* ints = localInts;
    if (width > kLocalWidth) {
        heapBits.resize(z.Bits());
        heapInts.resize(z.Ints());
        bits = heapBits.data();
        ints = heapInts.data();
    }
    tScratch t = ScratchAt(z, bits, ints);
    return LabelOneStrip(src, labels, labelStep, height, cross, t);
}
