// Image analysis: connected-component labelling of 8-bit images, and conversion between
// 8-bit grey and 8-bit three-channel colour.
#ifndef KIV_ANALYSIS_H
#define KIV_ANALYSIS_H

#include <kiv/export.h>
#include <kiv/image.h>

// Labels the connected regions of non-zero pixels of the source's region (its ROI, or the
// whole image): 4-connectivity when cross is true, 8-connectivity otherwise. The label image
// is reallocated to the source's full size, one channel, and every pixel of it is written:
// region pixel (x, y) of the source labels pixel (x - xOffset, y - yOffset), zero pixels and
// everything outside the part of the region that lies inside the image get 0. Regions are
// numbered 1, 2, 3, ... in the raster order of their first pixels.
//
// Returns the number of regions, which is also the largest label. It is at most the number
// of non-zero pixels, so it always fits: a label image holds fewer than 2^29 pixels. When the
// label image cannot be made (its four bytes per pixel would pass the size an image may hold,
// 2^31 - 1 bytes), Labelling returns 0 and leaves the label image empty.
// Only a one-channel source gives meaningful labels; a source with more channels is read as
// bytes from its region's first pixel on.
KIV_API int Labelling(const CKivImgTempl<unsigned char, 8>& source,
                      CKivImgTempl<int, -2147483616>& labels, bool cross);

// The traversal workers, 4-connectivity (Cross) and 8-connectivity (Rect). framed holds the
// source with a one-pixel frame: its pixel (x + 1, y + 1) belongs to label pixel (x, y), and
// its row 0, column 0, row labels.height + 1 and column labels.width + 1 are zero. work has
// the size of labels and is zero at every unlabelled non-zero pixel; afterwards it holds at
// each pixel labelled by the call the step by which the pixel was entered (1 down, -1 up,
// 2 right, -2 left, 3 up-left, -3 down-right, 4 down-left, -4 up-right; 5 for a seed), so
// the negated code leads back towards the seed. Non-zero labels act as background and keep
// their values; new regions are numbered from 1 in the raster order of their seeds.
//
// Returns the number of labels given out. Returns 0 and writes nothing when the images do
// not fit: framed less than 2 wider or higher than labels, work of another size, a non-zero
// frame pixel, a non-zero work byte where the traversal can go, or element types other than
// 8-bit (framed, work) and 32-bit signed (labels).
KIV_API int LabellingCross(const CKivImgTempl<unsigned char, 8>& framed,
                           CKivImgTempl<int, -2147483616>& labels,
                           CKivImgTempl<unsigned char, 8>& work);
KIV_API int LabellingRect(const CKivImgTempl<unsigned char, 8>& framed,
                          CKivImgTempl<int, -2147483616>& labels,
                          CKivImgTempl<unsigned char, 8>& work);

// Grey value of each three-byte colour pixel: the integer mean (b0 + b1 + b2) / 3, rounded
// down, so the order of the channels does not matter. Steps are in bytes; a height or width
// of 0 or less writes nothing, and bytes past each row's pixels are not touched.
KIV_API void kivRGBToGray(const unsigned char* source, int sourceStep, unsigned char* destination,
                          int destinationStep, int width, int height);

// Each grey byte written to the three bytes of a colour pixel.
KIV_API void kivGrayToRGB(const unsigned char* source, int sourceStep, unsigned char* destination,
                          int destinationStep, int width, int height);
KIV_API void kivGrayToRGB(Kiv2DPtr<unsigned char> source, Kiv2DPtr<unsigned char>& destination,
                          int width, int height);

// New grey image of the whole source (its ROI is ignored); an empty image when the source
// does not have exactly three 8-bit channels.
KIV_API CKivImgTempl<unsigned char, 8> ColorToGray(const CKivImgTempl<unsigned char, 8>& source);

// New three-channel image of the whole source; an empty image when the source does not have
// exactly one 8-bit channel.
KIV_API CKivImgTempl<unsigned char, 8> GrayToColor(const CKivImgTempl<unsigned char, 8>& source);

#endif  // KIV_ANALYSIS_H
