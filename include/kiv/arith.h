// Pixel arithmetic: element-wise division and power on raw image headers.
//
// The first image's region (its ROI, or the whole image) sets how many rows and channel
// elements are processed; the other images are read or written from their own region
// origins. Every channel is processed. The destination may be one of the sources. Integer
// depths compute in 32-bit (division) or double (power) arithmetic and keep the low bits of
// the result; a depth a function does not handle leaves the destination untouched.
#ifndef KIV_ARITH_H
#define KIV_ARITH_H

#include <kiv/core.h>
#include <kiv/export.h>

// destination = source1 / source2. Integer quotients truncate toward zero; a zero divisor
// gives 0. Depths 8u, 8s, 16u, 16s, 32s and 32f.
KIV_API void kivDivide(const IplImage* source1, const IplImage* source2, IplImage* destination);

// destination = value / source when valueFirst is true, source / value otherwise.
// Integer depths only.
KIV_API void kivDivideS(const IplImage* source, IplImage* destination, int value, bool valueFirst);

// The same on 32f images with a float value; other depths are left alone.
KIV_API void kivDivideSFP(const IplImage* source, IplImage* destination, float value,
                          bool valueFirst);

// destination = pow(source1, source2), computed in double. Integer results are truncated to
// 64 bits (NaN, infinite and out-of-range results become 0 once narrowed) and keep their low
// bits. Depths 8u, 8s, 16u, 16s, 32s and 32f.
KIV_API void kivPow(const IplImage* source1, const IplImage* source2, IplImage* destination);

// destination = pow(value, source) when valueFirst is true, pow(source, value) otherwise.
// A value of 2 with valueFirst false squares each element by multiplication. Integer depths
// only.
KIV_API void kivPowS(const IplImage* source, IplImage* destination, int value, bool valueFirst);

// The same on 32f images with a float value; other depths are left alone.
KIV_API void kivPowSFP(const IplImage* source, IplImage* destination, float value, bool valueFirst);

#endif  // KIV_ARITH_H
