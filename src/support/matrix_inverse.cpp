// CMatrix<float>::Inverse: closed forms up to 3 x 3 (guarded against float's range), elimination
// without row exchanges for 4 x 4, and elimination with partial pivoting for the other sizes.
#include <kiv/support.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "support/support_internal.h"

namespace {

void Zero(float* a, int n) {
    for (int i = 0; i < n * n; ++i) a[i] = 0.0f;
}

// Float arithmetic that notes whether a product or quotient left float's normal range (a
// non-zero result rounded to a subnormal or to zero, or an infinite or NaN one): the closed
// forms are exact functions of the matrix's scale only where none did.
struct tRangeCheck {
    bool inRange = true;
    float Mul(float x, float y) { return Note(x * y, x != 0.0f && y != 0.0f); }
    float Div(float x, float y) { return Note(x / y, x != 0.0f); }
    float Note(float v, bool nonZero) {
        inRange = inRange && (std::isnormal(v) || (v == 0.0f && !nonZero));
        return v;
    }
};

// The closed forms in float, as stated. False, with r untouched, when any step left float's
// normal range.
bool Inverse2Float(const float* a, float* r) {
    tRangeCheck f;
    const float d = f.Mul(a[0], a[3]) - f.Mul(a[1], a[2]);
    if (!std::isnormal(d)) return false;
    const float out[4] = {f.Div(a[3], d), f.Div(-a[1], d), f.Div(-a[2], d), f.Div(a[0], d)};
    if (!f.inRange) return false;
    for (int i = 0; i < 4; ++i) r[i] = out[i];
    return true;
}

bool Inverse3Float(const float* a, float* r) {
    tRangeCheck f;
    const float c0 = f.Mul(a[4], a[8]) - f.Mul(a[5], a[7]);
    const float c3 = f.Mul(a[5], a[6]) - f.Mul(a[3], a[8]);
    const float c6 = f.Mul(a[3], a[7]) - f.Mul(a[4], a[6]);
    const float det = f.Mul(c0, a[0]) + f.Mul(c3, a[1]) + f.Mul(c6, a[2]);
    if (!std::isnormal(det)) return false;
    const float q = 1.0f / det;
    if (!std::isnormal(q)) return false;
    const float out[9] = {f.Mul(c0, q),
                          f.Mul(f.Mul(a[2], a[7]) - f.Mul(a[1], a[8]), q),
                          f.Mul(f.Mul(a[1], a[5]) - f.Mul(a[2], a[4]), q),
                          f.Mul(c3, q),
                          f.Mul(f.Mul(a[0], a[8]) - f.Mul(a[2], a[6]), q),
                          f.Mul(f.Mul(a[2], a[3]) - f.Mul(a[0], a[5]), q),
                          f.Mul(c6, q),
                          f.Mul(f.Mul(a[1], a[6]) - f.Mul(a[0], a[7]), q),
                          f.Mul(f.Mul(a[0], a[4]) - f.Mul(a[1], a[3]), q)};
    if (!f.inRange) return false;
    for (int i = 0; i < 9; ++i) r[i] = out[i];
    return true;
}

// The same forms in double, each element rounded to float once. Products of two floats are
// exact in double and a determinant of float entries can neither overflow nor underflow there.
double Determinant2(const float* a) { return double(a[0]) * a[3] - double(a[1]) * a[2]; }

void Inverse2Double(const float* a, double det, float* r) {
    r[0] = static_cast<float>(a[3] / det);
    r[1] = static_cast<float>(-a[1] / det);
    r[2] = static_cast<float>(-a[2] / det);
    r[3] = static_cast<float>(a[0] / det);
}

double Cofactor(const float* a, int p, int q, int s, int t) {
    return double(a[p]) * a[q] - double(a[s]) * a[t];
}

double Determinant3(const float* a) {
    return Cofactor(a, 4, 8, 5, 7) * a[0] + Cofactor(a, 5, 6, 3, 8) * a[1] +
           Cofactor(a, 3, 7, 4, 6) * a[2];
}

void Inverse3Double(const float* a, double det, float* r) {
    const double c[9] = {Cofactor(a, 4, 8, 5, 7), Cofactor(a, 2, 7, 1, 8), Cofactor(a, 1, 5, 2, 4),
                         Cofactor(a, 5, 6, 3, 8), Cofactor(a, 0, 8, 2, 6), Cofactor(a, 2, 3, 0, 5),
                         Cofactor(a, 3, 7, 4, 6), Cofactor(a, 1, 6, 0, 7), Cofactor(a, 0, 4, 1, 3)};
    for (int i = 0; i < 9; ++i) r[i] = static_cast<float>(c[i] / det);
}

// The matrix scaled by the power of two that brings its largest entry into [0.5, 1); false when
// that is not exact for every entry (or there is nothing to scale).
bool ScaledByPowerOfTwo(const float* a, int count, float* scaled, int* exponent) {
    float largest = 0.0f;
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(a[i])) return false;
        largest = std::max(largest, std::fabs(a[i]));
    }
    if (largest == 0.0f) return false;
    std::frexp(largest, exponent);
    for (int i = 0; i < count; ++i) {
        scaled[i] = std::ldexp(a[i], -*exponent);
        if (std::ldexp(scaled[i], *exponent) != a[i]) return false;
    }
    return true;
}

// The closed forms, n = 2 or 3. All zeros exactly when the determinant, formed in double, is
// zero. Otherwise the float forms where every step stays in float's normal range, which keeps
// the results of the stated arithmetic; else the same forms on the matrix scaled by a power of two,
// scaled back, so that multiples of a matrix by powers of two invert alike; else the forms in
// double, rounded once.
template <int n>
void InverseClosed(const float* a, float* r) {
    constexpr int count = n * n;
    const double det = n == 2 ? Determinant2(a) : Determinant3(a);
    if (det == 0.0) return;
    auto floatForm = [](const float* m, float* out) {
        return n == 2 ? Inverse2Float(m, out) : Inverse3Float(m, out);
    };
    if (floatForm(a, r)) return;
    float scaled[count];
    float inverse[count];
    int e = 0;
    if (ScaledByPowerOfTwo(a, count, scaled, &e) && floatForm(scaled, inverse)) {
        for (int i = 0; i < count; ++i) r[i] = std::ldexp(inverse[i], -e);
        return;
    }
    if (n == 2) {
        Inverse2Double(a, det, r);
    } else {
        Inverse3Double(a, det, r);
    }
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
            InverseClosed<2>(a, r);
            break;
        case 3:
            InverseClosed<3>(a, r);
            break;
        case 4:
            Inverse4(a, r);
            break;
        default:
            if (!kivInvertGeneral(a, body->step, r, result.body->step, n)) Zero(r, n);
            break;
    }
    return result;
}
