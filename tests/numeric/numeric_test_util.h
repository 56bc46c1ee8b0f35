// Helpers for the numerical routine tests: 1-based vectors and row-pointer matrices over
// zero-based storage, seeded random fills, and small dense products in double.
#ifndef KIV_TESTS_NUMERIC_TEST_UTIL_H
#define KIV_TESTS_NUMERIC_TEST_UTIL_H

#include <cmath>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

namespace numeric_test {

// Row-major rows x cols storage with row pointers: at(i, j) is get()[i][j], 1 <= i, j. Every
// row is surrounded by guard elements (entry 0 of each row, one after its end) and the pointer
// array has an unused entry 0, so a routine that strays out of range is seen by guards_intact().
template <typename T>
class Matrix {
public:
    static constexpr double kGuard = -12345.0;

    Matrix(int rows, int cols)
        : rows_(rows),
          cols_(cols),
          data_(static_cast<size_t>(rows) * (cols + 2) + 2, T(kGuard)),
          pointers_(rows + 1, nullptr) {
        for (int i = 1; i <= rows; ++i) pointers_[i] = data_.data() + 1 + (i - 1) * (cols + 2);
        for (int i = 1; i <= rows; ++i)
            for (int j = 1; j <= cols; ++j) at(i, j) = 0;
    }
    // Copies own their storage: the row pointers are rebuilt over it.
    Matrix(const Matrix& other) : Matrix(other.rows_, other.cols_) { data_ = other.data_; }
    Matrix& operator=(const Matrix& other) {
        Matrix copy(other);
        std::swap(rows_, copy.rows_);
        std::swap(cols_, copy.cols_);
        data_.swap(copy.data_);
        pointers_.swap(copy.pointers_);
        return *this;
    }
    Matrix(int rows, int cols, std::initializer_list<double> values) : Matrix(rows, cols) {
        auto it = values.begin();
        for (int i = 1; i <= rows; ++i)
            for (int j = 1; j <= cols; ++j) at(i, j) = static_cast<T>(*it++);
    }

    T** get() { return pointers_.data(); }
    T& at(int i, int j) { return pointers_[i][j]; }
    T at(int i, int j) const { return pointers_[i][j]; }
    int rows() const { return rows_; }
    int cols() const { return cols_; }

    bool guards_intact() const {
        for (int i = 1; i <= rows_; ++i) {
            if (pointers_[i][0] != T(kGuard) || pointers_[i][cols_ + 1] != T(kGuard)) return false;
        }
        return pointers_[0] == nullptr;
    }

private:
    int rows_, cols_;
    std::vector<T> data_;
    std::vector<T*> pointers_;
};

// A 1-based vector v[1..n] with guards at v[0] and v[n + 1].
template <typename T>
class Vector {
public:
    explicit Vector(int n, T fill = 0) : n_(n), data_(n + 2, fill) {
        data_[0] = data_[n + 1] = T(Matrix<T>::kGuard);
    }
    Vector(std::initializer_list<double> values) : Vector(static_cast<int>(values.size())) {
        int i = 1;
        for (double v : values) data_[i++] = static_cast<T>(v);
    }
    T* get() { return data_.data(); }
    T& operator[](int i) { return data_[i]; }
    T operator[](int i) const { return data_[i]; }
    int size() const { return n_; }
    bool guards_intact() const {
        return data_[0] == T(Matrix<T>::kGuard) && data_[n_ + 1] == T(Matrix<T>::kGuard);
    }

private:
    int n_;
    std::vector<T> data_;
};

template <typename T>
Matrix<T> RandomMatrix(int rows, int cols, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    Matrix<T> a(rows, cols);
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) a.at(i, j) = static_cast<T>(uniform(rng));
    return a;
}

template <typename T>
Matrix<T> RandomSymmetric(int n, unsigned seed) {
    Matrix<T> a = RandomMatrix<T>(n, n, seed);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j < i; ++j) a.at(j, i) = a.at(i, j);
    return a;
}

// Largest |x - y| over the elements of two equally sized matrices.
template <typename T, typename U>
double MaxDifference(const Matrix<T>& x, const Matrix<U>& y) {
    double worst = 0;
    for (int i = 1; i <= x.rows(); ++i)
        for (int j = 1; j <= x.cols(); ++j)
            worst = std::fmax(worst, std::fabs(double(x.at(i, j)) - double(y.at(i, j))));
    return worst;
}

// x^T y over the columns of x and y, in double.
template <typename T>
Matrix<double> TransposeTimes(const Matrix<T>& x, const Matrix<T>& y) {
    Matrix<double> r(x.cols(), y.cols());
    for (int i = 1; i <= x.cols(); ++i)
        for (int j = 1; j <= y.cols(); ++j) {
            double s = 0;
            for (int k = 1; k <= x.rows(); ++k) s += double(x.at(k, i)) * double(y.at(k, j));
            r.at(i, j) = s;
        }
    return r;
}

inline Matrix<double> Identity(int n) {
    Matrix<double> r(n, n);
    for (int i = 1; i <= n; ++i) r.at(i, i) = 1;
    return r;
}

// Tolerance scale of an element type.
template <typename T>
constexpr double Eps() {
    return sizeof(T) == sizeof(float) ? 1e-6 : 1e-15;
}

}  // namespace numeric_test

#endif  // KIV_TESTS_NUMERIC_TEST_UTIL_H
