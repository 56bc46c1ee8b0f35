// Connected-component labelling: the stackless traversal workers and Labelling.
#include <cstddef>

#include "analysis/analysis_internal.h"
#include "core/core_internal.h"

namespace {

// Step codes as stored in the work image (signed bytes), and the offsets of each step.
enum : int {
    // Opposite directions carry opposite signs, so negating a stored code gives the step back. The
    // codes must stay non-zero, because a zero work byte means that the pixel has not been
    // entered, and they must fit a signed byte.
    kDown = 1,
    kUp = -1,
    kRight = 2,
    kLeft = -2,
    kUpLeft = 3,
    kDownRight = -3,
    kDownLeft = 4,
    kUpRight = -4,
    kSeed = 5
};

struct tStep {
    int row;
    int column;
};

// kSeed and the unused code 0 fall through to the zero step, so a traversal that starts with kSeed
// handles its first pixel without moving.
constexpr tStep StepOf(int code) {
    return code == kDown        ? tStep{1, 0}
           : code == kUp        ? tStep{-1, 0}
           : code == kRight     ? tStep{0, 1}
           : code == kLeft      ? tStep{0, -1}
           : code == kUpLeft    ? tStep{-1, -1}
           : code == kDownRight ? tStep{1, 1}
           : code == kDownLeft  ? tStep{1, -1}
           : code == kUpRight   ? tStep{-1, 1}
                                : tStep{0, 0};
}

// The order decides only the path taken inside a region. Labels follow the raster scan for seeds,
// so they don't depend on it.
constexpr int kCrossOrder[] = {kUp, kRight, kDown, kLeft};
constexpr int kRectOrder[] = {kUp, kDown, kRight, kLeft, kUpLeft, kDownRight, kUpRight, kDownLeft};

// Byte offsets of each step in the three images, indexed by code + 4.
struct tOffsets {
    // Codes run from -4 to 5, hence ten entries: kUpRight is at index 0 and kSeed at index 9.
    ptrdiff_t source[10];
    ptrdiff_t label[10];
    ptrdiff_t work[10];
};

// The steps of all three images are in bytes, which is why label is a char pointer although its
// elements are ints.
struct tView {
    const unsigned char* source;  // framed pixel (1, 1)
    ptrdiff_t sourceStep, sourcePixel;
    char* label;
    ptrdiff_t labelStep, labelPixel;
    unsigned char* work;
    ptrdiff_t workStep, workPixel;
    int width, height;
};

inline int& LabelAt(char* p) { return *reinterpret_cast<int*>(p); }

// Depth-first fill without a stack: each work byte keeps the code by which its pixel was first
// entered, and that is enough to walk back to the seed. Returns the number of regions labelled.
template <int kCount>
int Traverse(const tView& v, const int (&order)[kCount]) {
    tOffsets off{};
    for (int code = -4; code <= 5; ++code) {
        const tStep s = StepOf(code);
        off.source[code + 4] = s.row * v.sourceStep + s.column * v.sourcePixel;
        off.label[code + 4] = s.row * v.labelStep + s.column * v.labelPixel;
        off.work[code + 4] = s.row * v.workStep + s.column * v.workPixel;
    }
    ptrdiff_t so[kCount], lo[kCount];
    for (int k = 0; k < kCount; ++k) {
        so[k] = off.source[order[k] + 4];
        lo[k] = off.label[order[k] + 4];
    }
    int next = 1;
    for (int r = 0; r < v.height; ++r) {
        const unsigned char* srow = v.source + r * v.sourceStep;
        char* lrow = v.label + r * v.labelStep;
        unsigned char* wrow = v.work + r * v.workStep;
        for (int c = 0; c < v.width; ++c) {
            // Pixels that hold a label on entry are never seeds, and the neighbour test below
            // treats them as walls too.
            if (LabelAt(lrow + c * v.labelPixel) != 0 || srow[c * v.sourcePixel] == 0) continue;
            const int label = next++;
            const unsigned char* sp = srow + c * v.sourcePixel;
            char* lp = lrow + c * v.labelPixel;
            unsigned char* wp = wrow + c * v.workPixel;
            int code = kSeed;
            for (;;) {
                sp += off.source[code + 4];
                lp += off.label[code + 4];
                wp += off.work[code + 4];
                // Only the first arrival is recorded. A walk back passes through here again and
                // must not overwrite the way to the seed.
                if (*wp == 0) *wp = static_cast<unsigned char>(code);
                LabelAt(lp) = label;
                // Takes the first neighbour that is foreground and unlabelled. The source is
                // tested first: its zero frame stops the search at the border, so no label outside
                // the image is read.
                int k = 0;
                while (k < kCount && (sp[so[k]] == 0 || LabelAt(lp + lo[k]) != 0)) ++k;
                if (k < kCount) {
                    code = order[k];
                    continue;
                }
                // The byte is read back as signed, since kUpRight is stored as 252 and has to
                // become -4 again.
                const int entry = static_cast<signed char>(*wp);
                if (entry == kSeed) break;
                // For two pixels side by side, the left one stores 5 and the right one 2. The
                // right one finds no free neighbour and steps by -2. The left one still holds 5,
                // which ends the region.
                code = -entry;
            }
        }
    }
    return next - 1;
}

// The preconditions whose breach would take the traversal outside the images or around in
// circles: the sizes, the element types, the zero frame, and zero work bytes wherever the
// traversal can go.
bool Fits(const CKivImgTempl<unsigned char, 8>& framed,
          const CKivImgTempl<int, -2147483616>& labels,
          const CKivImgTempl<unsigned char, 8>& work) {
    const IplImage* s = framed.GetIplImageConst();
    const IplImage* l = labels.GetIplImageConst();
    const IplImage* w = work.GetIplImageConst();
    // The label image sets the size. The work image must match it exactly, while the framed source
    // may be larger than the size plus its border.
    const int width = l->width, height = l->height;
    if (w->width != width || w->height != height) return false;
    if (s->width - 2 < width || s->height - 2 < height) return false;
    // Empty images pass here before any pixel is read, and Work then returns 0 for them.
    if (width <= 0 || height <= 0) return true;
    if (s->depth != KIV_DEPTH_8U || w->depth != KIV_DEPTH_8U || l->depth != KIV_DEPTH_32S) {
        return false;
    }
    if (l->widthStep % 4 != 0) return false;
    const ptrdiff_t sc = s->nChannels, lc = l->nChannels, wc = w->nChannels;
    // Reads the first channel only, as the traversal does.
    auto source = [&](int r, int c) {
        return static_cast<unsigned char>(
            s->imageData[r * static_cast<ptrdiff_t>(s->widthStep) + c * sc]);
    };
    // The frame is checked right around the labelled area, at row height + 1 and column width + 1,
    // even when the source extends further.
    for (int c = 0; c < width + 2; ++c) {
        if (source(0, c) != 0 || source(height + 1, c) != 0) return false;
    }
    for (int r = 0; r < height + 2; ++r) {
        if (source(r, 0) != 0 || source(r, width + 1) != 0) return false;
    }
    for (int r = 0; r < height; ++r) {
        const int* lrow =
            reinterpret_cast<const int*>(l->imageData + r * static_cast<ptrdiff_t>(l->widthStep));
        const char* wrow = w->imageData + r * static_cast<ptrdiff_t>(w->widthStep);
        for (int c = 0; c < width; ++c) {
            // A leftover work byte would be taken for an entry code and send the walk back the
            // wrong way. It is harmless on background or on pixels already labelled, which are
            // never entered.
            if (wrow[c * wc] != 0 && lrow[c * lc] == 0 && source(r + 1, c + 1) != 0) return false;
        }
    }
    return true;
}

template <int kCount>
int Work(const CKivImgTempl<unsigned char, 8>& framed, CKivImgTempl<int, -2147483616>& labels,
         CKivImgTempl<unsigned char, 8>& work, const int (&order)[kCount]) {
    // A failed check returns 0 with the labels untouched, the same value as for an image without
    // regions.
    if (!Fits(framed, labels, work)) return 0;
    if (labels.GetXSize() <= 0 || labels.GetYSize() <= 0) return 0;
    tView v;
    const IplImage* s = framed.GetIplImageConst();
    v.sourceStep = s->widthStep;
    v.sourcePixel = s->nChannels;
    // Skips one row and one pixel of frame, so that source, label and work share coordinates and
    // offset -1 lands on the frame.
    v.source = reinterpret_cast<const unsigned char*>(s->imageData) + v.sourceStep + v.sourcePixel;
    v.label = labels.GetBuffer();
    v.labelStep = labels.GetWidthStep();
    v.labelPixel = static_cast<ptrdiff_t>(labels.GetCSize()) * sizeof(int);
    v.work = reinterpret_cast<unsigned char*>(work.GetBuffer());
    v.workStep = work.GetWidthStep();
    v.workPixel = work.GetCSize();
    v.width = labels.GetXSize();
    v.height = labels.GetYSize();
    return Traverse(v, order);
}

}  // namespace

// Regions are joined through shared edges only (4-connectivity).
int LabellingCross(const CKivImgTempl<unsigned char, 8>& framed,
                   CKivImgTempl<int, -2147483616>& labels, CKivImgTempl<unsigned char, 8>& work) {
    return Work(framed, labels, work, kCrossOrder);
}

// Diagonal neighbours also join (8-connectivity).
int LabellingRect(const CKivImgTempl<unsigned char, 8>& framed,
                  CKivImgTempl<int, -2147483616>& labels, CKivImgTempl<unsigned char, 8>& work) {
    return Work(framed, labels, work, kRectOrder);
}

// Needs no frame or work image, as the labelling is done by runs. The labels take the full image
// size, with the region's first pixel at label (0, 0) and zeros wherever the region does not
// reach.
int Labelling(const CKivImgTempl<unsigned char, 8>& source, CKivImgTempl<int, -2147483616>& labels,
              bool cross) {
    const IplImage* s = source.GetIplImageConst();
    const int width = s->width, height = s->height;
    // Every label pixel is written below, so the buffer need not be cleared first.
    labels.Allocate(width, height, 1, false, nullptr, nullptr);
    if (labels.GetDepth() != KIV_DEPTH_32S || labels.GetWidthStep() % 4 != 0) {
        // An attached header of this size but of another layout: start from a new image.
        labels.Allocate(0, 0, 1, false, nullptr, nullptr);
        labels.Allocate(width, height, 1, false, nullptr, nullptr);
    }
    if (labels.GetXSize() != width || labels.GetYSize() != height) return 0;
    if (width <= 0 || height <= 0) return 0;
    int* out = reinterpret_cast<int*>(labels.GetBuffer());
    // kivLabelRuns counts label steps in ints, not bytes.
    const ptrdiff_t labelStep = labels.GetWidthStep() / static_cast<ptrdiff_t>(sizeof(int));

    // The part of the source's region inside the image, in label coordinates. Bytes are
    // counted from the region's first pixel, channel bytes included.
    const IplROI r = source.GetROI();
    const long long rowBytes = static_cast<long long>(width) * s->nChannels;
    const long long first = static_cast<long long>(r.xOffset) * s->nChannels;
    // With one channel, width 10, xOffset -3 and a region width of 8, first is -3, x0 is 3 and x1
    // stays 8. Label column 3 then reads byte 0 of the row.
    long long x0 = first < 0 ? -first : 0;
    long long x1 = r.width;
    if (x1 > width) x1 = width;
    // Keeps reads inside the row's pixel bytes: with one channel, width 10 and xOffset 4, at most
    // 6 columns remain.
    if (x1 > rowBytes - first) x1 = rowBytes - first;
    long long y0 = r.yOffset < 0 ? -static_cast<long long>(r.yOffset) : 0;
    long long y1 = r.height;
    if (y1 > height) y1 = height;
    if (y1 > static_cast<long long>(height) - r.yOffset)
        y1 = static_cast<long long>(height) - r.yOffset;
    // With empty ranges kivLabelRuns reads no source pixel, but it still clears the labels and
    // returns 0.
    if (x1 <= x0 || y1 <= y0) x0 = x1 = y0 = y1 = 0;  // nothing of the region inside
    const ptrdiff_t step = s->widthStep;
    const unsigned char* origin = reinterpret_cast<const unsigned char*>(s->imageData);
    if (x1 > x0 && y1 > y0) {
        origin += (r.yOffset + y0) * step + (first + x0);
    }
    return kivLabelRuns(origin, step, static_cast<int>(x0), static_cast<int>(x1),
                        static_cast<int>(y0), static_cast<int>(y1), out, labelStep, width, height,
                        cross);
}
