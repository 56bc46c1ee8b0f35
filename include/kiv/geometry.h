// Geometry: points, point transfer through matrices, remap tables and the warping of 8-bit
// images by projective transformations.
#ifndef KIV_GEOMETRY_H
#define KIV_GEOMETRY_H

#include <kiv/export.h>
#include <kiv/image.h>
#include <kiv/support.h>

// Plain points; Tmpl2DPoint<int> also carries sizes (x = width, y = height).
template <typename T>
struct Tmpl2DPoint {
    T x;  // abscissa, or width
    T y;  // ordinate, or height
};

// A point in space.
template <typename T>
struct Tmpl3DPoint {
    T x;  // first coordinate
    T y;  // second coordinate
    T z;  // third coordinate
};

// Point functions.
KIV_API float dot(const Tmpl2DPoint<float>& a, const Tmpl2DPoint<float>& b);
KIV_API float dot(const Tmpl3DPoint<float>& a, const Tmpl3DPoint<float>& b);
KIV_API float sq_sum(const Tmpl2DPoint<float>& a);
KIV_API float sq_sum(const Tmpl3DPoint<float>& a);
KIV_API float norm(const Tmpl2DPoint<float>& a);
KIV_API float norm(const Tmpl3DPoint<float>& a);
KIV_API float dist(const Tmpl2DPoint<float>& a, const Tmpl2DPoint<float>& b);
KIV_API float dist(const Tmpl3DPoint<float>& a, const Tmpl3DPoint<float>& b);
KIV_API Tmpl2DPoint<float> abs(const Tmpl2DPoint<float>& a);
KIV_API Tmpl3DPoint<float> abs(const Tmpl3DPoint<float>& a);
KIV_API Tmpl2DPoint<float> sqrt(const Tmpl2DPoint<float>& a);
KIV_API Tmpl3DPoint<float> sqrt(const Tmpl3DPoint<float>& a);
KIV_API Tmpl2DPoint<float> pow(const Tmpl2DPoint<float>& a, float e);
KIV_API Tmpl3DPoint<float> pow(const Tmpl3DPoint<float>& a, float e);
KIV_API Tmpl3DPoint<float> cross(const Tmpl3DPoint<float>& a, const Tmpl3DPoint<float>& b);
// Rotation by the matrix with rows (c, -s) and (s, c); a positive angle (radians) turns +x
// toward +y. The centre forms rotate about the centre.
KIV_API Tmpl2DPoint<float> rotate(const Tmpl2DPoint<float>& p, float c, float s);
KIV_API Tmpl2DPoint<float> rotate(const Tmpl2DPoint<float>& p, float angle);
KIV_API Tmpl2DPoint<float> rotate(const Tmpl2DPoint<float>& p, const Tmpl2DPoint<float>& centre,
                                  float c, float s);
KIV_API Tmpl2DPoint<float> rotate(const Tmpl2DPoint<float>& p, const Tmpl2DPoint<float>& centre,
                                  float angle);

// Column vectors (n x 1 matrices) and points. The homogeneous forms divide by the last row.
// A matrix with fewer rows than read gives a point of NaNs.
KIV_API Tmpl2DPoint<float> fMat2x1To2DPoint(const CMatrix<float>& v);
KIV_API Tmpl2DPoint<float> fMat3x1To2DPoint(const CMatrix<float>& v);
KIV_API Tmpl3DPoint<float> fMat3x1To3DPoint(const CMatrix<float>& v);
KIV_API Tmpl3DPoint<float> fMat4x1To3DPoint(const CMatrix<float>& v);
KIV_API CMatrix<float> f2DPointToMat2x1(const Tmpl2DPoint<float>& p);
KIV_API CMatrix<float> f2DPointToMat3x1(const Tmpl2DPoint<float>& p);
KIV_API CMatrix<float> f3DPointToMat3x1(const Tmpl3DPoint<float>& p);
KIV_API CMatrix<float> f3DPointToMat4x1(const Tmpl3DPoint<float>& p);

// Point transfer through row-major matrices: the raw forms read exactly the 4, 6, 9, 12 or 16
// leading floats; the matrix forms read the matrix's flat storage (and give NaNs when it holds
// fewer elements). The 2-D 3x3 and the 3x4 and 4x4 forms are projective (divide by the last
// row); the 3-D 3x3 form is linear.
KIV_API Tmpl2DPoint<float> kivTransferPoint2x2(const float* m, const Tmpl2DPoint<float>& p);
KIV_API Tmpl2DPoint<float> kivTransferPoint2x2(const CMatrix<float>& m,
                                               const Tmpl2DPoint<float>& p);
KIV_API Tmpl2DPoint<float> kivTransferPoint2x3(const float* m, const Tmpl2DPoint<float>& p);
KIV_API Tmpl2DPoint<float> kivTransferPoint2x3(const CMatrix<float>& m,
                                               const Tmpl2DPoint<float>& p);
KIV_API Tmpl2DPoint<float> kivTransferPoint3x3(const float* m, const Tmpl2DPoint<float>& p);
KIV_API Tmpl2DPoint<float> kivTransferPoint3x3(const CMatrix<float>& m,
                                               const Tmpl2DPoint<float>& p);
KIV_API Tmpl3DPoint<float> kivTransferPoint3x3(const float* m, const Tmpl3DPoint<float>& p);
KIV_API Tmpl3DPoint<float> kivTransferPoint3x3(const CMatrix<float>& m,
                                               const Tmpl3DPoint<float>& p);
KIV_API CKivArrBase<Tmpl2DPoint<float> > kivTransferPoint3x3(
    const float* m, const CKivArrBase<Tmpl2DPoint<float> >& a);
KIV_API CKivArrBase<Tmpl2DPoint<float> > kivTransferPoint3x3(
    const CMatrix<float>& m, const CKivArrBase<Tmpl2DPoint<float> >& a);
KIV_API Tmpl2DPoint<float> kivTransferPoint3x4(const float* m, const Tmpl3DPoint<float>& p);
KIV_API Tmpl2DPoint<float> kivTransferPoint3x4(const CMatrix<float>& m,
                                               const Tmpl3DPoint<float>& p);
KIV_API Tmpl3DPoint<float> kivTransferPoint4x4(const float* m, const Tmpl3DPoint<float>& p);
KIV_API Tmpl3DPoint<float> kivTransferPoint4x4(const CMatrix<float>& m,
                                               const Tmpl3DPoint<float>& p);

// Remap table: for output pixel (j, i), the source position (xMap(j, i), yMap(j, i)).
class KIV_API CRemapLUT {
public:
    CKivImgTempl<float, 32> xMap;  // source columns, one float per output pixel
    CKivImgTempl<float, 32> yMap;  // source rows, one float per output pixel
};

// Polar and log-polar tables: nAngles columns of angles (column g at g times the step
// 6.283185308 / nAngles, in double, from +x toward +y; the constant is a full turn to nine
// decimals, a little above 2 pi) by nRadii rows of radii around (cx, cy). Polar row h has radius r0 + h dr / nRadii;
// log-polar row h has radius exp(l0) q^(h / nRadii).
KIV_API void MakePolarTable(double cx, double cy, double r0, double dr, int nRadii, int nAngles,
                            CKivImgTempl<float, 32>& xImage, CKivImgTempl<float, 32>& yImage);
KIV_API CRemapLUT MakePolarTable(double cx, double cy, double r0, double dr, int nRadii,
                                 int nAngles);
KIV_API void MakeLogPolarTable(double cx, double cy, double l0, double q, int nRadii, int nAngles,
                               CKivImgTempl<float, 32>& xImage, CKivImgTempl<float, 32>& yImage);
KIV_API CRemapLUT MakeLogPolarTable(double cx, double cy, double l0, double q, int nRadii,
                                    int nAngles);

// Table of a homography M (its upper-left 3 x 3): with dx = j - dstOrigin.x, dy = i -
// dstOrigin.y and w = m20 dx + m21 dy + m22, entry (j, i) is ((m00 dx + m01 dy + m02) / w +
// srcOrigin.x, (m10 dx + m11 dy + m12) / w + srcOrigin.y), in float. Images of the caller's
// table that are smaller than size, or not one-channel float, are first allocated to size and
// zero-filled; entries outside size stay as they were.
KIV_API void MakeTransferTable(const CMatrix<float>& M, Tmpl2DPoint<float> srcOrigin,
                               Tmpl2DPoint<float> dstOrigin, Tmpl2DPoint<int> size,
                               CRemapLUT& table);
KIV_API CRemapLUT MakeTransferTable(const CMatrix<float>& M, Tmpl2DPoint<float> srcOrigin,
                                    Tmpl2DPoint<float> dstOrigin, Tmpl2DPoint<int> size);

// Warps an 8-bit image (channel 0) into a one-channel image of size. TransferImage moves the
// content forward by M: q - dstOrigin = M (p - srcOrigin); TransferImageInv maps output
// positions back: p - srcOrigin = M (q - dstOrigin). Interpolation 0 is nearest neighbour,
// 2 bicubic, anything else bilinear; pixels whose source position lies outside the source
// stay 0. The two-argument forms use the source's centre for both origins, its size and
// bilinear sampling.
KIV_API CKivImgTempl<unsigned char, 8> TransferImage(const CMatrix<float>& M,
                                                     const CKivImgTempl<unsigned char, 8>& source,
                                                     Tmpl2DPoint<float> srcOrigin,
                                                     Tmpl2DPoint<float> dstOrigin,
                                                     Tmpl2DPoint<int> size, int interpolation);
KIV_API CKivImgTempl<unsigned char, 8> TransferImageInv(
    const CMatrix<float>& M, const CKivImgTempl<unsigned char, 8>& source,
    Tmpl2DPoint<float> srcOrigin, Tmpl2DPoint<float> dstOrigin, Tmpl2DPoint<int> size,
    int interpolation);
KIV_API CKivImgTempl<unsigned char, 8> TransferImage(const CMatrix<float>& M,
                                                     const CKivImgTempl<unsigned char, 8>& source);
KIV_API CKivImgTempl<unsigned char, 8> TransferImageInv(
    const CMatrix<float>& M, const CKivImgTempl<unsigned char, 8>& source);

// Samples channel 0 of an 8-bit source at the positions of a table into a new one-channel
// 8-bit image of the maps' size: output pixel (j, i) is the source at (xMap(j, i), yMap(j, i)).
// Interpolation 0 is nearest neighbour, 2 bicubic, anything else bilinear, rounded half up;
// pixels whose position is not finite or lies outside the source stay 0. The maps' regions of
// interest, when they have them, give the output's width (xMap) and height (yMap). An empty
// image when the maps are not one-channel float images holding that size, or the source is
// empty.
KIV_API CKivImgTempl<unsigned char, 8> RemapImage(const CKivImgTempl<unsigned char, 8>& source,
                                                  const CKivImgTempl<float, 32>& xMap,
                                                  const CKivImgTempl<float, 32>& yMap,
                                                  int interpolation);
KIV_API CKivImgTempl<unsigned char, 8> RemapImage(const CKivImgTempl<unsigned char, 8>& source,
                                                  const CRemapLUT& table, int interpolation);

#endif  // KIV_GEOMETRY_H
