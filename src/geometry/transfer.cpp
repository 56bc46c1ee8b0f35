// Column vectors and points, and the transfer of points through matrices.
#include <kiv/geometry.h>

#include <limits>

typedef Tmpl2DPoint<float> P2;
typedef Tmpl3DPoint<float> P3;

namespace {

// Coordinate given to results that cannot be computed because a matrix is empty or too small. It
// compares unequal to everything, itself included, so callers must test for it with an isnan
// check.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// True when v has at least rows rows of at least one column.
bool IsColumn(const CMatrix<float>& v, int rows) {
    // Extra rows and columns are accepted; the callers read only column 0 of the first rows.
    return !v.IsEmpty() && v.GetRows() >= rows && v.GetCols() >= 1;
}

// The flat storage of m when it holds at least n elements, else null.
const float* Elements(const CMatrix<float>& m, int n) {
    // Checks the number of elements, not the shape: a 2 x 6 matrix passes for n = 12 and is then
    // read as if it were 3 x 4. The product is widened first so that it cannot overflow an int.
    // The pointer belongs to the body of m and must not outlive it.
    if (m.IsEmpty() || static_cast<long long>(m.GetRows()) * m.GetCols() < n) return nullptr;
    return m.body->data;
}

// Builds a rows x 1 matrix from an array that must hold at least rows values.
CMatrix<float> Column(const float* values, int rows) {
    CMatrix<float> local(rows, 1);
    local._CopyBeforeWrite();
    for (int i = 0; i < rows; ++i) local.rowPtr[i][0] = values[i];
    return local;
}

}  // namespace

P2 fMat2x1To2DPoint(const CMatrix<float>& v) {
    if (!IsColumn(v, 2)) return {kNaN, kNaN};
    return {v[0][0], v[1][0]};
}

P2 fMat3x1To2DPoint(const CMatrix<float>& v) {
    if (!IsColumn(v, 3)) return {kNaN, kNaN};
    // Divides out the homogeneous third element: (4, 6, 2) becomes (2, 3). A zero there is not
    // caught and gives infinities or NaN.
    return {v[0][0] / v[2][0], v[1][0] / v[2][0]};
}

P3 fMat3x1To3DPoint(const CMatrix<float>& v) {
    // All three elements are taken as coordinates, with no division, unlike the 2D form above.
    if (!IsColumn(v, 3)) return {kNaN, kNaN, kNaN};
    return {v[0][0], v[1][0], v[2][0]};
}

P3 fMat4x1To3DPoint(const CMatrix<float>& v) {
    if (!IsColumn(v, 4)) return {kNaN, kNaN, kNaN};
    // The fourth element is the homogeneous divisor: (2, 4, 6, 2) becomes (1, 2, 3). As in the 2D
    // form, zero is not caught.
    return {v[0][0] / v[3][0], v[1][0] / v[3][0], v[2][0] / v[3][0]};
}

CMatrix<float> f2DPointToMat2x1(const P2& p) {
    const float values[] = {p.x, p.y};
    return Column(values, 2);
}

CMatrix<float> f2DPointToMat3x1(const P2& p) {
    // With a third element of 1, fMat3x1To2DPoint gives back the same point.
    const float values[] = {p.x, p.y, 1.0f};
    return Column(values, 3);
}

CMatrix<float> f3DPointToMat3x1(const P3& p) {
    const float values[] = {p.x, p.y, p.z};
    return Column(values, 3);
}

CMatrix<float> f3DPointToMat4x1(const P3& p) {
    // The 1 lets a 4-column matrix add its translation, and makes fMat4x1To3DPoint return the same
    // point.
    const float values[] = {p.x, p.y, p.z, 1.0f};
    return Column(values, 4);
}

P2 kivTransferPoint2x2(const float* m, const P2& p) {
    return {m[0] * p.x + m[1] * p.y, m[2] * p.x + m[3] * p.y};
}

P2 kivTransferPoint2x3(const float* m, const P2& p) {
    // m is row-major with three elements a row, so m[2] and m[5] are the translation. The last row
    // is taken as 0 0 1 and no division is needed.
    return {m[0] * p.x + m[1] * p.y + m[2], m[3] * p.x + m[4] * p.y + m[5]};
}

P2 kivTransferPoint3x3(const float* m, const P2& p) {
    // The divisor changes with the point. On the line where it is zero, the results are infinite
    // or NaN rather than an error.
    const float w = m[6] * p.x + m[7] * p.y + m[8];
    return {(m[0] * p.x + m[1] * p.y + m[2]) / w, (m[3] * p.x + m[4] * p.y + m[5]) / w};
}

P3 kivTransferPoint3x3(const float* m, const P3& p) {
    // A plain linear map of a 3-vector: all three components are kept, so nothing is divided,
    // unlike the overload for 2D points.
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z, m[3] * p.x + m[4] * p.y + m[5] * p.z,
            m[6] * p.x + m[7] * p.y + m[8] * p.z};
}

CKivArrBase<P2> kivTransferPoint3x3(const float* m, const CKivArrBase<P2>& a) {
    const int n = a.size;
    CKivArrBase<P2> local;
    local.SetCapacity(n);
    // If no storage was obtained, the result is an empty array instead of one of a's size.
    if (local.data != nullptr) {
        local.size = n;
        local._CopyBeforeWrite();
        for (int k = 0; k < n; ++k) local.data[k] = kivTransferPoint3x3(m, a.data[k]);
    }
    CKivArrBase<P2> result;
    result = local;
    return result;
}

P2 kivTransferPoint3x4(const float* m, const P3& p) {
    // Projects a 3D point to the plane. The third row, m[8] to m[11], gives the divisor and is not
    // checked for zero.
    const float w = m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11];
    return {(m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3]) / w,
            (m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7]) / w};
}

P3 kivTransferPoint4x4(const float* m, const P3& p) {
    // The fourth row gives the divisor; for an affine matrix with the last row 0 0 0 1 it is 1.
    const float w = m[12] * p.x + m[13] * p.y + m[14] * p.z + m[15];
    return {(m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3]) / w,
            (m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7]) / w,
            (m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]) / w};
}

P2 kivTransferPoint2x2(const CMatrix<float>& m, const P2& p) {
    // The matrix forms from here on check the element count, then pass the flat storage to the
    // pointer form of the same name, so both give the same values.
    const float* e = Elements(m, 4);
    return e != nullptr ? kivTransferPoint2x2(e, p) : P2{kNaN, kNaN};
}

P2 kivTransferPoint2x3(const CMatrix<float>& m, const P2& p) {
    const float* e = Elements(m, 6);
    return e != nullptr ? kivTransferPoint2x3(e, p) : P2{kNaN, kNaN};
}

P2 kivTransferPoint3x3(const CMatrix<float>& m, const P2& p) {
    const float* e = Elements(m, 9);
    return e != nullptr ? kivTransferPoint3x3(e, p) : P2{kNaN, kNaN};
}

P3 kivTransferPoint3x3(const CMatrix<float>& m, const P3& p) {
    const float* e = Elements(m, 9);
    return e != nullptr ? kivTransferPoint3x3(e, p) : P3{kNaN, kNaN, kNaN};
}

CKivArrBase<P2> kivTransferPoint3x3(const CMatrix<float>& m, const CKivArrBase<P2>& a) {
    const float* e = Elements(m, 9);
    if (e == nullptr) {
        // Every point of the result is unmapped.
        const float nan[9] = {0, 0, kNaN, 0, 0, kNaN, 0, 0, 1};
        // Here w is 1 and both numerators take in NaN, so the result keeps the length of a with
        // NaN in each coordinate, matching the single-point form.
        return kivTransferPoint3x3(nan, a);
    }
    return kivTransferPoint3x3(e, a);
}

P2 kivTransferPoint3x4(const CMatrix<float>& m, const P3& p) {
    const float* e = Elements(m, 12);
    return e != nullptr ? kivTransferPoint3x4(e, p) : P2{kNaN, kNaN};
}

P3 kivTransferPoint4x4(const CMatrix<float>& m, const P3& p) {
    const float* e = Elements(m, 16);
    return e != nullptr ? kivTransferPoint4x4(e, p) : P3{kNaN, kNaN, kNaN};
}
