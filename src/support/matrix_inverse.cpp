// CMatrix<float>::Inverse: closed forms up to 3 x 3, elimination without row exchanges for
// 4 x 4, and elimination with partial pivoting for the other sizes.
#include <kiv/support.h>

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "support/support_internal.h"

namespace {

void Zero(float* a, int n) {
    for (int i = 0; i < n * n; ++i) a[i] = 0.0f;
}

// For (1 2; 3 4), d = -2 and r becomes (-2 1; 1.5 -0.5). When d is zero r is not written at all.
void Inverse2(const float* a, float* r) {
    const float d = a[0] * a[3] - a[1] * a[2];
    if (d == 0.0f) return;
    r[0] = a[3] / d;
    r[1] = -a[1] / d;
    r[2] = -a[2] / d;
    r[3] = a[0] / d;
}

void Inverse3(const float* a, float* r) {
    // These three cofactors of the first row serve twice: they give the determinant and, times q,
    // the first column of the inverse.
    const float c0 = a[4] * a[8] - a[5] * a[7];
    const float c3 = a[5] * a[6] - a[3] * a[8];
    const float c6 = a[3] * a[7] - a[4] * a[6];
    const float det = c0 * a[0] + c3 * a[1] + c6 * a[2];
    if (det == 0.0f) return;
    const float q = 1.0f / det;
    r[0] = c0 * q;
    r[1] = (a[2] * a[7] - a[1] * a[8]) * q;
    r[2] = (a[1] * a[5] - a[2] * a[4]) * q;
    r[3] = c3 * q;
    r[4] = (a[0] * a[8] - a[2] * a[6]) * q;
    r[5] = (a[2] * a[3] - a[0] * a[5]) * q;
    r[6] = c6 * q;
    r[7] = (a[1] * a[6] - a[0] * a[7]) * q;
    r[8] = (a[0] * a[4] - a[1] * a[3]) * q;
}

// Gauss-Jordan in place on the diagonal pivots in order, without row exchanges. A zero pivot
// stops the elimination and leaves zeros.
void Inverse4(const float* a, float* r) {
    const int n = 4;
    for (int i = 0; i < n * n; ++i) r[i] = a[i];
    for (int k = 0; k < n; ++k) {
        const float pivot = r[k * n + k];
        if (pivot == 0.0f) {
            Zero(r, n);
            return;
        }
        // Putting 1 in the pivot's place before the division leaves 1 / pivot there, so the
        // inverse builds up in the same storage as the matrix being eliminated.
        r[k * n + k] = 1.0f;
        for (int j = 0; j < n; ++j) r[k * n + j] /= pivot;
        for (int i = 0; i < n; ++i) {
            if (i == k) continue;
            // f is saved before its cell is cleared, because the cell then receives -f / pivot:
            // with f = 2 and pivot 4 it ends as -0.5.
            const float f = r[i * n + k];
            r[i * n + k] = 0.0f;
            for (int j = 0; j < n; ++j) r[i * n + j] -= f * r[k * n + j];
        }
    }
}

}  // namespace

bool kivInvertGeneral(const float* source, int sourceStep, float* destination, int destinationStep,
                      int n) {
    // Steps count bytes, so rows are addressed through char pointers.
    auto src = [&](int i) {
        return reinterpret_cast<const float*>(reinterpret_cast<const char*>(source) +
                                              static_cast<ptrdiff_t>(i) * sourceStep);
    };
    auto dst = [&](int i) {
        return reinterpret_cast<float*>(reinterpret_cast<char*>(destination) +
                                        static_cast<ptrdiff_t>(i) * destinationStep);
    };
    // The elimination runs on this copy, so source is only read; destination starts as the
    // identity and undergoes the same row operations.
    std::vector<float> scratch(static_cast<size_t>(n) * n);
    auto s = [&](int i) { return scratch.data() + static_cast<size_t>(i) * n; };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            s(i)[j] = src(i)[j];
            dst(i)[j] = i == j ? 1.0f : 0.0f;
        }
    }
    // The determinant is the product of the pivots; only whether it is zero matters here.
    bool singular = false;
    for (int j = 0; j < n; ++j) {
        int k = j;
        for (int i = j + 1; i < n; ++i) {
            // The largest magnitude in the column becomes the pivot, which limits the growth of
            // rounding errors. On a tie the upper row stays.
            if (std::fabs(s(i)[j]) > std::fabs(s(k)[j])) k = i;
        }
        // If even the largest candidate is zero, the column has no pivot left and the matrix is
        // singular.
        if (s(k)[j] == 0.0f) {
            singular = true;
            break;
        }
        if (k != j) {
            for (int c = 0; c < n; ++c) {
                std::swap(s(j)[c], s(k)[c]);
                std::swap(dst(j)[c], dst(k)[c]);
            }
        }
        const float pivot = s(j)[j];
        const float reciprocal = 1.0f / pivot;
        // The diagonal keeps the reciprocal, so that back substitution multiplies instead of
        // dividing.
        s(j)[j] = reciprocal;
        for (int i = j + 1; i < n; ++i) {
            const float f = s(i)[j] * reciprocal;
            // Column j below the pivot is not cleared, as nothing reads it again. With pivot row
            // (2 4) and a lower row (1 5), f = 0.5 and the 5 becomes 3.
            for (int c = j + 1; c < n; ++c) s(i)[c] -= f * s(j)[c];
            for (int c = 0; c < n; ++c) dst(i)[c] -= f * dst(j)[c];
        }
    }
    if (singular) return false;
    for (int c = 0; c < n; ++c) {
        // Rows are solved from the bottom up, since row i needs the finished values of the rows
        // below it in the same column.
        for (int i = n - 1; i >= 0; --i) {
            float sum = dst(i)[c];
            for (int k = i + 1; k < n; ++k) sum -= s(i)[k] * dst(k)[c];
            dst(i)[c] = sum * s(i)[i];
        }
    }
    return true;
}

// A matrix without rows or one that is not square yields an empty matrix. Otherwise the size
// selects the method, and the source is left unchanged.
template <>
CMatrix<float> CMatrix<float>::Inverse() const {
    const int n = body->rows;
    if (rowPtr == nullptr || n != body->cols || n == 0) return CMatrix<float>();
    CMatrix<float> result(n, n);
    if (result.IsEmpty()) return result;
    const float* a = body->data;
    float* r = result.body->data;
    switch (n) {
        case 1:
            r[0] = 1.0f / a[0];
            break;
        case 2:
            Inverse2(a, r);
            break;
        case 3:
            Inverse3(a, r);
            break;
        case 4:
            Inverse4(a, r);
            break;
        default:
            // A false return leaves partly eliminated numbers in r; they are replaced by zeros,
            // the same outcome as a zero pivot in Inverse4.
            if (!kivInvertGeneral(a, body->step, r, result.body->step, n)) Zero(r, n);
            break;
    }
    return result;
}
