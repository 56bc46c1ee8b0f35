/*
 * Pins down the reference counting of CKivArrBase and CMatrix and the numerical results of CMatrix
 * inversion. The counting tests read and write the body, data, size and capacity fields directly,
 * so sharing shows up as equal pointers and a raised refCount, not just as equal values. A
 * refCount of -1 marks a body that copies may not share; tests that set it put 1 back before the
 * holder is destroyed. The inversion tests build their input with Matrix and compare the result
 * with the identity, with FloatForm or with worked values.
 */
#include <gtest/gtest.h>
#include <kiv/geometry.h>
#include <kiv/support.h>

#include <climits>
#include <cmath>
#include <random>
#include <vector>

namespace {

typedef Tmpl2DPoint<float> P2;
typedef CKivArrBase<P2> PointArray;

TEST(CountFunctions, ChangeByOneAndReturnTheNewValue) {
    int c = 1;
    EXPECT_EQ(KivArrayLockedDecrement(&c), 0);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(KivArrayLockedIncrement(&c), 1);
    EXPECT_EQ(MatrixLockedIncrement(&c), 2);
    EXPECT_EQ(MatrixLockedDecrement(&c), 1);
    // Starting at -1 shows that the functions count through zero in both directions without
    // clamping, and that they take a long as well as an int.
    long l = -1;
    EXPECT_EQ(KivArrayLockedIncrement(&l), 0);
    EXPECT_EQ(MatrixLockedDecrement(&l), -1);
}

TEST(Sentinels, AreZeroAndNeverCounted) {
    const tKivArrayData* empty = kivGetInitPtrArray();
    EXPECT_EQ(empty->data, nullptr);
    EXPECT_EQ(empty->refCount, 0);
    EXPECT_EQ(_InitPointerMatrix, &MatrixDataStruct);
    {
        PointArray a;
        PointArray b(a);
        PointArray c;
        c = b;
        EXPECT_EQ(c.body, empty);
        EXPECT_EQ(c.data, nullptr);
        CMatrix<float> m;
        CMatrix<float> n(m);
        CMatrix<float> o;
        o = n;
        EXPECT_EQ(o.body, _InitPointerMatrix);
        EXPECT_TRUE(o.IsEmpty());
    }
    // Read after the block so that the six destructors are covered too: a release without a
    // matching take would leave a negative count here.
    EXPECT_EQ(empty->refCount, 0);
    EXPECT_EQ(MatrixDataStruct.refCount, 0);
    EXPECT_EQ(MatrixDataStruct.data, nullptr);
    EXPECT_EQ(MatrixDataStruct.rowPtr, nullptr);
}

TEST(CountedArray, SharesOnCopyAndCopiesBeforeWrite) {
    PointArray a;
    a.SetCapacity(4);
    ASSERT_NE(a.data, nullptr);
    EXPECT_EQ(a.capacity, 4);
    EXPECT_EQ(a.size, 0);
    EXPECT_EQ(a.body->refCount, 1);
    // SetCapacity makes room but leaves size at 0, so the size is set by hand. The detached copy
    // below has to carry over both the size 2 and the capacity 4.
    a.size = 2;
    a.data[0] = {1, 2};
    a.data[1] = {3, 4};
    {
        PointArray b(a);
        EXPECT_EQ(b.data, a.data);
        EXPECT_EQ(a.body->refCount, 2);
        // The body has two holders here, so b moves to a new one with count 1 and a's count falls
        // from 2 to 1. Without this call the write to b.data[0].x would show in a.
        b._CopyBeforeWrite();
        EXPECT_NE(b.data, a.data);
        EXPECT_EQ(a.body->refCount, 1);
        EXPECT_EQ(b.body->refCount, 1);
        EXPECT_EQ(b.size, 2);
        EXPECT_EQ(b.capacity, 4);
        b.data[0].x = 9;
        EXPECT_EQ(a.data[0].x, 1);
        EXPECT_EQ(b.data[1].y, 4);
        PointArray c;
        // Over these two assignments a's count goes 1, 2, 1 and b's goes 1, 2: assignment has to
        // take the new body and also let go of the old one.
        c = a;
        c = b;  // releases its share of a
        EXPECT_EQ(a.body->refCount, 1);
        EXPECT_EQ(b.body->refCount, 2);
    }
    // By the end of the block b and c both held the other body, so their destruction must not
    // touch this count.
    EXPECT_EQ(a.body->refCount, 1);
}

TEST(CountedArray, SetCapacityKeepsEveryOldSlot) {
    PointArray a;
    a.SetCapacity(4);
    // Four slots are filled although size is set to 2: growing has to carry over the whole old
    // capacity, not just the first size elements.
    for (int i = 0; i < 4; ++i) a.data[i] = {float(i), float(-i)};
    a.size = 2;
    tKivArrayData* body = a.body;
    a.SetCapacity(10);
    // The body stays at its address while the buffer may move, so body->data and a.data must be
    // updated together.
    EXPECT_EQ(a.body, body);
    EXPECT_EQ(a.body->data, a.data);
    EXPECT_EQ(a.capacity, 10);
    EXPECT_EQ(a.size, 2);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.data[i].x, float(i));
    a.SetCapacity(3);  // never shrinks
    EXPECT_EQ(a.capacity, 10);
    a._AllocBuffer(8);  // the capacity suffices: contents stay
    EXPECT_EQ(a.data[3].y, -3.0f);
    // 12 exceeds the capacity of 10, so the buffer is replaced and size drops to 0, whereas growth
    // through SetCapacity kept the size of 2.
    a._AllocBuffer(12);
    EXPECT_EQ(a.capacity, 12);
    EXPECT_EQ(a.size, 0);
}

TEST(CountedArray, NegativeCountsCopyInsteadOfSharing) {
    PointArray a;
    a.SetCapacity(2);
    a.size = 2;
    a.data[0] = {5, 6};
    a.data[1] = {7, 8};
    // The copy constructor must read this count without changing it: b gets a body of its own with
    // count 1, and a still shows -1 afterwards.
    a.body->refCount = -1;
    PointArray b(a);
    EXPECT_NE(b.data, a.data);
    EXPECT_EQ(b.size, 2);
    EXPECT_EQ(b.data[1].x, 7.0f);
    EXPECT_EQ(a.body->refCount, -1);
    EXPECT_EQ(b.body->refCount, 1);
    a.body->refCount = 1;
}

TEST(CountedArray, CopyFromANeverSharedArrayLeavesOtherHoldersAlone) {
    PointArray never;
    never.SetCapacity(2);
    never.size = 2;
    never.data[0] = {5, 6};
    never.data[1] = {7, 8};
    never.body->refCount = -1;
    // The target's room is smaller than, equal to and larger than the 2 elements to be copied.
    // With 2 or 8 slots the elements would fit in the old buffer, but other still holds that
    // buffer, so writing there would change other's data.
    for (int capacity : {1, 2, 8}) {
        SCOPED_TRACE(capacity);
        PointArray shared;
        shared.SetCapacity(capacity);
        shared.size = 1;
        shared.data[0] = {1, 2};
        PointArray other(shared);
        ASSERT_EQ(other.body->refCount, 2);
        shared = never;
        EXPECT_EQ(other.data[0].x, 1.0f);
        EXPECT_EQ(other.size, 1);
        // The assignment gave up shared's place in the old body, so the count falls from 2 to 1.
        EXPECT_EQ(other.body->refCount, 1);
        EXPECT_NE(shared.data, other.data);
        ASSERT_EQ(shared.size, 2);
        EXPECT_EQ(shared.data[1].y, 8.0f);
        EXPECT_EQ(shared.body->refCount, 1);
    }
    never.body->refCount = 1;
}

TEST(CountedMatrix, AssignmentFromANeverSharedMatrixLeavesOtherHoldersAlone) {
    CMatrix<float> never(2, 2);
    never.rowPtr[1][1] = 9;
    never.body->refCount = -1;
    // Source and target are both 2 x 2, so the values would fit in shared's old body. Since other
    // holds that body too, reusing it would turn other[1][1] from 0 into 9.
    CMatrix<float> shared(2, 2), other;
    shared.rowPtr[0][0] = 3;
    other = shared;
    ASSERT_EQ(shared.body->refCount, 2);
    shared = never;
    EXPECT_EQ(other[0][0], 3.0f);
    EXPECT_EQ(other[1][1], 0.0f);
    EXPECT_EQ(other.body->refCount, 1);
    EXPECT_EQ(shared[1][1], 9.0f);
    EXPECT_NE(shared.body, never.body);
    never.body->refCount = 1;
}

TEST(CountedArray, RefusesSizesBeyondInt) {
    PointArray a;
    // A point holds at least two floats, so INT_MAX / 4 = 536870911 points need more than 4
    // billion bytes, beyond the range of int. The request is dropped and the array stays empty.
    a.SetCapacity(INT_MAX / 4);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.capacity, 0);
    a.SetCapacity(-3);
    EXPECT_EQ(a.data, nullptr);
    a.SetCapacity(2);
    // A refused growth must leave the existing buffer in place, not free it first.
    a.SetCapacity(INT_MAX / 2);
    EXPECT_EQ(a.capacity, 2);
    EXPECT_NE(a.data, nullptr);
}

TEST(CountedMatrix, ConstructionCopyAndCopyBeforeWrite) {
    CMatrix<float> m(3, 1);
    ASSERT_FALSE(m.IsEmpty());
    // The step is counted in bytes: one column of floats gives 4, and row i starts at data + i.
    EXPECT_EQ(m.body->step, 4);
    EXPECT_EQ(m.body->rows, 3);
    EXPECT_EQ(m.body->cols, 1);
    EXPECT_EQ(m.body->refCount, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m[i][0], 0.0f);
        EXPECT_EQ(m.rowPtr[i], m.body->data + i);
    }
    CMatrix<float> c(m);
    EXPECT_EQ(c.body->refCount, 2);
    EXPECT_EQ(c.body->data, m.body->data);
    // rowPtr is a plain field, and writing through it detaches nothing, so c has to leave the
    // shared body before the next line.
    c._CopyBeforeWrite();
    c.rowPtr[1][0] = 5;
    EXPECT_EQ(m[1][0], 0.0f);
    EXPECT_EQ(c[1][0], 5.0f);
    EXPECT_EQ(m.body->refCount, 1);
    EXPECT_EQ(c.body->refCount, 1);
}

TEST(CountedMatrix, AtWritesIntoAPrivateBody) {
    CMatrix<float> m(2, 3);
    m.At(1, 2) = 7;  // sole owner: written in place
    float* const own = m.body->data;
    EXPECT_EQ(m[1][2], 7.0f);
    // Rows lie without gaps here: row 1, column 2 of a 2 x 3 matrix is element 1 * 3 + 2 = 5.
    EXPECT_EQ(m.body->data[5], 7.0f);
    CMatrix<float> c(m);
    // The const reference picks the const form of At, which must not detach the body.
    const CMatrix<float>& view = c;
    EXPECT_EQ(view.At(1, 2), 7.0f);  // reading shares on
    EXPECT_EQ(c.body->refCount, 2);
    // The writable At detaches c before it hands out the element. m keeps its buffer and its 0 at
    // (0, 1), while c takes along the 7 stored before the copy.
    c.At(0, 1) = -3;
    EXPECT_EQ(m.body->data, own);
    EXPECT_NE(c.body->data, own);
    EXPECT_EQ(m.body->refCount, 1);
    EXPECT_EQ(c.body->refCount, 1);
    EXPECT_EQ(m[0][1], 0.0f);
    EXPECT_EQ(c[0][1], -3.0f);
    EXPECT_EQ(c[1][2], 7.0f);
}

TEST(CountedMatrix, AssignmentSharesAndCounts) {
    CMatrix<float> a(2, 2), b(3, 3);
    a = b;
    EXPECT_EQ(a.body, b.body);
    EXPECT_EQ(b.body->refCount, 2);
    // Self-assignment must leave the count at 2. Releasing the old body without care could free
    // the one about to be taken.
    a = a;
    EXPECT_EQ(b.body->refCount, 2);
    {
        CMatrix<float> c;
        c = b;
        EXPECT_EQ(b.body->refCount, 3);
    }
    EXPECT_EQ(b.body->refCount, 2);
    // Taking on an empty matrix still has to release a's share of b's body, from 2 down to 1.
    a = CMatrix<float>();
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(b.body->refCount, 1);
    b.body->refCount = -1;
    // The constructor and the assignment are separate paths, and both have to respect the negative
    // count.
    CMatrix<float> d(b), e;
    e = b;
    EXPECT_NE(d.body, b.body);
    EXPECT_NE(e.body, b.body);
    EXPECT_EQ(d.body->rows, 3);
    b.body->refCount = 1;
}

TEST(CountedMatrix, AllocateShapesAndAux) {
    CMatrix<float> m;
    m._Allocate(0, 0);
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_EQ(m.body, _InitPointerMatrix);
    // Three rows without columns still count as a shape: m gets a real body and is not empty,
    // while 0 x 0 falls back to the shared sentinel.
    m._Allocate(3, 0);
    EXPECT_FALSE(m.IsEmpty());
    EXPECT_EQ(m.body->rows, 3);
    EXPECT_EQ(m.body->cols, 0);
    // aux belongs to one matrix object: a copy starts with null, and a new _Allocate resets it to
    // null.
    m.aux = new float[4];
    CMatrix<float> copy(m);
    EXPECT_EQ(copy.aux, nullptr);
    m._Allocate(2, 2);
    EXPECT_EQ(m.aux, nullptr);
    // 65536 * 65536 is 2^32 elements, more than an int can count. Such a shape and a negative one
    // both end as an empty matrix.
    CMatrix<float> huge(65536, 65536), negative(-1, 4);
    EXPECT_TRUE(huge.IsEmpty());
    EXPECT_TRUE(negative.IsEmpty());
}

// Builds an n x n matrix from values listed row by row: entry i goes to row i / n, column i % n,
// so with n = 3 entry 5 lands in row 1, column 2. values must hold at least n * n entries. Writing
// through rowPtr is fine because m has just been made and has no other holder.
CMatrix<float> Matrix(int n, const std::vector<float>& values) {
    CMatrix<float> m(n, n);
    for (int i = 0; i < n * n; ++i) m.rowPtr[i / n][i % n] = values[i];
    return m;
}

void ExpectProductIsIdentity(const CMatrix<float>& a, const CMatrix<float>& inverse,
                             float tolerance) {
    // The shape is asserted before the loops because they index inverse by n. A failed ASSERT
    // leaves this helper but not the test that called it.
    const int n = a.GetRows();
    ASSERT_EQ(inverse.GetRows(), n);
    ASSERT_EQ(inverse.GetCols(), n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            // Summing in double keeps the rounding of the check itself out of the tolerance.
            double s = 0;
            for (int k = 0; k < n; ++k) s += double(a[i][k]) * inverse[k][j];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, tolerance) << i << ", " << j;
        }
    }
}

TEST(MatrixInverse, ClosedFormsAndWorkedValues) {
    // The determinant is 4 * 6 - 7 * 2 = 10, so the inverse is {6, -7, -2, 4} / 10.
    const CMatrix<float> two = Matrix(2, {4, 7, 2, 6}).Inverse();
    const float expected[] = {0.6f, -0.7f, -0.2f, 0.4f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(two[i / 2][i % 2], expected[i]);
    EXPECT_FLOAT_EQ(Matrix(1, {4}).Inverse()[0][0], 0.25f);
    // A 1 x 1 matrix is a plain reciprocal, so zero gives infinity, not the zero matrix that
    // larger singular inputs give.
    EXPECT_EQ(Matrix(1, {0}).Inverse()[0][0], INFINITY);
}

TEST(MatrixInverse, EverySizeMethodInverts) {
    const std::vector<std::vector<float>> cases = {
        {2, 1, 0, 1, 3, 1, 0, 1, 4},
        {4, 1, 0, 2, 1, 5, 1, 0, 0, 1, 6, 1, 2, 0, 1, 7},
        // Needs row exchanges: the leading entry is zero.
        {0, 2, 1, 3, 1, 1, 0, 2, 2, 1, 5, 0, 1, 1, 4, 3, 1, 0, 2, 1, 0, 2, 1, 1, 6},
        {3, 1, 0, 0, 1, 2, 1, 4, 0, 0, 2, 1, 1, 5, 0, 1, 0, 1,
         6, 2, 0, 1, 0, 2, 1, 1, 2, 0, 0, 1, 3, 1, 2, 0, 0, 1},
    };
    for (const auto& values : cases) {
        // Finds the side from the number of entries: 9 values give 3 and 36 give 6.
        int n = 1;
        while (n * n < static_cast<int>(values.size())) ++n;
        SCOPED_TRACE(n);
        const CMatrix<float> a = Matrix(n, values);
        ExpectProductIsIdentity(a, a.Inverse(), 1e-5f);
    }
}

TEST(MatrixInverse, SingularGivesZerosAndNonSquareGivesEmpty) {
    const std::vector<std::vector<float>> singular = {
        {1, 2, 2, 4},
        {1, 2, 3, 2, 4, 6, 0, 1, 1},
        // 4 x 4: the second pivot vanishes; the zero matrix; and a permutation, which is
        // invertible but has zero pivots for an elimination without row exchanges.
        {1, 2, 0, 0, 2, 4, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1},
        std::vector<float>(16, 0.0f),
        {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0},
        // 5 x 5 with two equal rows.
        {1, 2, 3, 4, 5, 0, 1, 0, 1, 0, 1, 2, 3, 4, 5, 2, 0, 1, 0, 1, 3, 3, 0, 0, 1},
    };
    for (const auto& values : singular) {
        int n = 1;
        while (n * n < static_cast<int>(values.size())) ++n;
        SCOPED_TRACE(n);
        const CMatrix<float> inverse = Matrix(n, values).Inverse();
        // The zero result keeps the n x n shape, so IsEmpty does not reveal a failed inversion; an
        // empty matrix comes back just for the non-square and empty inputs below.
        ASSERT_EQ(inverse.GetRows(), n);
        for (int i = 0; i < n * n; ++i) EXPECT_EQ(inverse[i / n][i % n], 0.0f);
    }
    EXPECT_TRUE(CMatrix<float>(2, 3).Inverse().IsEmpty());
    EXPECT_TRUE(CMatrix<float>().Inverse().IsEmpty());
}

// The stated closed forms in float, as the library computed them before its range guard.
std::vector<float> FloatForm(const std::vector<float>& a) {
    if (a.size() == 4) {
        const float d = a[0] * a[3] - a[1] * a[2];
        return {a[3] / d, -a[1] / d, -a[2] / d, a[0] / d};
    }
    // Input without exactly four entries is taken as 3 x 3, so it needs nine. c0, c3 and c6 are
    // the cofactors of the first row; they give the determinant and also form the first column of
    // the result.
    const float c0 = a[4] * a[8] - a[5] * a[7];
    const float c3 = a[5] * a[6] - a[3] * a[8];
    const float c6 = a[3] * a[7] - a[4] * a[6];
    // This form multiplies by a reciprocal while the 2 x 2 form divides. Swapping one for the
    // other can change the last bit, which the exact comparison in
    // OrdinaryMatricesKeepTheFloatForms would report.
    const float q = 1.0f / (c0 * a[0] + c3 * a[1] + c6 * a[2]);
    return {c0 * q, (a[2] * a[7] - a[1] * a[8]) * q, (a[1] * a[5] - a[2] * a[4]) * q,
            c3 * q, (a[0] * a[8] - a[2] * a[6]) * q, (a[2] * a[3] - a[0] * a[5]) * q,
            c6 * q, (a[1] * a[6] - a[0] * a[7]) * q, (a[0] * a[4] - a[1] * a[3]) * q};
}

// Each call moves the caller's generator on, so successive trials get different entries, and a
// fixed seed makes a run repeatable.
std::vector<float> RandomEntries(std::mt19937& random, int count, float lo, float hi) {
    std::uniform_real_distribution<float> value(lo, hi);
    std::vector<float> v(count);
    for (float& x : v) x = value(random);
    return v;
}

TEST(MatrixInverse, ScaledIdentitiesInvertAtAnyScale) {
    for (int n : {2, 3}) {
        // At 1e20 a 2 x 2 determinant is 1e40, above the float maximum of about 3.4e38, and at
        // 3e-30 it is 9e-60, far below the smallest float. The entries of the inverses still fit
        // in a float.
        for (float s : {1e-13f, 1e13f, 1e20f, 1e-20f, 3e-30f, 2e35f}) {
            SCOPED_TRACE(testing::Message() << n << " x " << n << " times " << s);
            std::vector<float> values(n * n, 0.0f);
            for (int i = 0; i < n; ++i) values[i * n + i] = s;
            const CMatrix<float> inverse = Matrix(n, values).Inverse();
            for (int i = 0; i < n * n; ++i) {
                // Multiples of n + 1 are the diagonal: 0, 4 and 8 for n = 3.
                const float expected = i % (n + 1) == 0 ? static_cast<float>(1.0 / s) : 0.0f;
                EXPECT_FLOAT_EQ(inverse[i / n][i % n], expected);
            }
        }
    }
}

TEST(MatrixInverse, OrdinaryMatricesKeepTheFloatForms) {
    std::mt19937 random(11);
    for (int trial = 0; trial < 2000; ++trial) {
        const int n = trial % 2 == 0 ? 2 : 3;
        const std::vector<float> a = RandomEntries(random, n * n, -10.0f, 10.0f);
        const std::vector<float> expected = FloatForm(a);
        const CMatrix<float> inverse = Matrix(n, a).Inverse();
        for (int i = 0; i < n * n; ++i) {
            // Exact equality is intended: for entries of this size the results must match the
            // float formulas bit for bit.
            ASSERT_EQ(inverse[i / n][i % n], expected[i]) << "trial " << trial << " entry " << i;
        }
    }
}

TEST(MatrixInverse, PowerOfTwoMultiplesInvertToExactMultiples) {
    std::mt19937 random(12);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = trial % 2 == 0 ? 2 : 3;
        const std::vector<float> a = RandomEntries(random, n * n, 0.5f, 4.0f);
        const CMatrix<float> base = Matrix(n, a).Inverse();
        // Scaling by 2^k changes just the exponents, so the inverse must scale by exactly 2^-k.
        // Entries stay within float, since 4 * 2^120 = 2^122, but determinants do not: at k = 43
        // the scale of a 3 x 3 determinant is already 2^129.
        for (int k : {-120, -60, -43, -20, 20, 43, 60, 120}) {
            std::vector<float> scaled(a);
            for (float& x : scaled) x = std::ldexp(x, k);
            const CMatrix<float> inverse = Matrix(n, scaled).Inverse();
            for (int i = 0; i < n * n; ++i) {
                ASSERT_EQ(inverse[i / n][i % n], std::ldexp(base[i / n][i % n], -k))
                    << "trial " << trial << " scale 2^" << k << " entry " << i;
            }
        }
    }
}

TEST(MatrixInverse, ZeroExactlyWhenTheDeterminantInDoubleIsZero) {
    // (1 + e)(1 - e) - 1 is -e^2 with e = 2^-23: zero in float, not in double.
    const float e = std::ldexp(1.0f, -23);
    const std::vector<float> a = {1 + e, 1, 1, 1 - e};
    const double d = -std::ldexp(1.0, -46);
    const CMatrix<float> two = Matrix(2, a).Inverse();
    // Dividing by d multiplies by about -7e13, so these large entries appear only if the tiny
    // determinant survives. A float determinant would round to 0 and give the zero matrix.
    EXPECT_EQ(two[0][0], static_cast<float>((1 - e) / d));
    EXPECT_EQ(two[0][1], static_cast<float>(-1 / d));
    EXPECT_EQ(two[1][1], static_cast<float>((1 + e) / d));
    const CMatrix<float> three = Matrix(3, {1 + e, 1, 0, 1, 1 - e, 0, 0, 0, 1}).Inverse();
    EXPECT_EQ(three[0][0], static_cast<float>((1 - e) / d));
    // The cofactor of this entry equals the determinant itself, so the quotient is exactly 1.
    EXPECT_EQ(three[2][2], 1.0f);
    // Singular at every scale.
    for (float s : {1e-30f, 1.0f, 1e30f}) {
        // The second row is twice the first. At 1e30 a product such as 4s * s is 4e60, past the
        // range of float, yet the determinant must still come to 0.
        const CMatrix<float> zero =
            Matrix(3, {s, 2 * s, 3 * s, 2 * s, 4 * s, 6 * s, 0, s, s}).Inverse();
        for (int i = 0; i < 9; ++i) EXPECT_EQ(zero[i / 3][i % 3], 0.0f) << s;
    }
}

TEST(MatrixInverse, LeavesTheSourceAndItsSharersAlone) {
    CMatrix<float> a = Matrix(3, {2, 0, 0, 0, 4, 0, 0, 0, 8});
    CMatrix<float> b(a);
    const CMatrix<float> inverse = a.Inverse();
    EXPECT_EQ(a.body->refCount, 2);
    EXPECT_EQ(a[1][1], 4.0f);
    EXPECT_EQ(inverse[2][2], 0.125f);
    // The result has a body of its own with one holder, and a and b still share theirs, so
    // inverting neither detaches nor writes to the source.
    EXPECT_EQ(inverse.body->refCount, 1);
}

}  // namespace
