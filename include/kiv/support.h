// Support containers and text utilities.
#ifndef KIV_SUPPORT_H
#define KIV_SUPPORT_H

#include <kiv/export.h>

#include <climits>
#include <cstring>
#include <new>
#include <type_traits>

// String matrices: a text cut in place into rows and fields. Runs of delimiters count as one
// and no field is empty. Returns rows x cols pointers to the fields (each row array has room
// for at least 128), or null when the rows hold different numbers of fields; rows and cols
// are set in both cases. Free the result with DeleteStringMatrix; the text stays the caller's.
KIV_API char*** StringToMatrix(char* text, int& rows, int& cols, const char* rowDelimiters,
                               const char* colDelimiters);
KIV_API void DeleteStringMatrix(char*** matrix, int rows, int cols);

// Splits path at the dot of its extension, which becomes a terminator: name is the path, ext
// the text after the dot, and the result 1. Returns 0 and changes nothing when a path
// separator follows the last dot or the path holds neither.
KIV_API int DivideExt(char* path, char*& name, char*& ext);

// Shared arrays and matrices: reference-counted bodies, shared by copies and made private
// before a write (copy-on-write). An empty object points at a static empty body that is never
// counted; every share and release is keyed on the object having elements.

// Body of a CKivArrBase: element storage and sharing count (1 when created, 0 in the empty
// body). A negative count marks a body that is never shared.
struct tKivArrayData {
    void* data;    // the element storage; null in the empty body
    int refCount;  // objects sharing the body
};

// Body of a CMatrix<float>: rows x cols floats, row-major, with a table of row starts.
struct tMatrixData {
    float* data;     // rows x cols floats
    int step;        // bytes per row: cols x 4
    int cols;        // columns
    int rows;        // rows
    float** rowPtr;  // entry i is data + i cols
    int refCount;    // objects sharing the body
};

// The empty array body.
KIV_API tKivArrayData* kivGetInitPtrArray();
// Blocks of array bodies and their storage (malloc and free).
KIV_API void* KivArrAlloc(unsigned int size);
KIV_API void KivArrFree(void* p);
// Plain (not atomic) count changes; they return the new value. The long forms serve callers
// that keep their counts in a long.
KIV_API int KivArrayLockedIncrement(int* count);
KIV_API int KivArrayLockedDecrement(int* count);
KIV_API int KivArrayLockedIncrement(long* count);
KIV_API int KivArrayLockedDecrement(long* count);
KIV_API int MatrixLockedIncrement(int* count);
KIV_API int MatrixLockedDecrement(int* count);
KIV_API int MatrixLockedIncrement(long* count);
KIV_API int MatrixLockedDecrement(long* count);
// The empty matrix body (all fields zero) and its address, which every empty matrix holds.
extern KIV_API tMatrixData MatrixDataStruct;
extern KIV_API tMatrixData* const _InitPointerMatrix;

// Counted array of T. size elements are in use out of capacity slots; data equals body->data
// and is null when the array is empty. size is set by the owner after SetCapacity.
template <class T>
class KIV_API CKivArrBase {
public:
    // An empty array, or one sharing the source's body (a copy when the source's count is
    // negative), as assignment does.
    CKivArrBase() { _InitData(); }
    CKivArrBase(const CKivArrBase& source) {
        _InitData();
        _Assign(source);
    }
    CKivArrBase& operator=(const CKivArrBase& source) {
        _Assign(source);
        return *this;
    }

    // Element hooks: construct, destroy and copy n elements (at p, or from src into the
    // storage from element index); the destructor releases the body.
    virtual void ConstructElements(T* p, int n) {
        if (!std::is_trivially_default_constructible<T>::value) {
            for (int i = 0; i < n; ++i) new (p + i) T();
        }
    }
    virtual void DestructElements(T* p, int n) {
        if (!std::is_trivially_destructible<T>::value) {
            for (int i = 0; i < n; ++i) p[i].~T();
        }
    }
    virtual ~CKivArrBase() { _Release(); }
    virtual void CopyElements(const T* src, int index, int n) {
        if (std::is_trivially_copyable<T>::value) {
            if (n > 0) std::memcpy(static_cast<void*>(data + index), src, sizeof(T) * n);
        } else {
            for (int i = 0; i < n; ++i) data[index + i] = src[i];
        }
    }

    // True when the array has no storage.
    bool IsEmpty() const { return data == 0; }

    // The empty state: the empty body, no storage.
    void _InitData() {
        body = kivGetInitPtrArray();
        capacity = 0;
        size = 0;
        data = 0;
    }

    // Drops this array's share of its body, freeing it with the last share; then empty.
    void _Release() {
        if (data == 0) return;
        if (KivArrayLockedDecrement(&body->refCount) <= 0) {
            DestructElements(static_cast<T*>(body->data), capacity);
            KivArrFree(body->data);
            KivArrFree(body);
        }
        _InitData();
    }

    // Room for n elements; old contents are dropped unless the capacity already suffices.
    void _AllocBuffer(int n) {
        if (capacity >= n) return;
        _Release();
        _AllocFresh(n);
    }

    // Grows the storage to n slots, keeping every old slot at the front. Only for an array
    // whose body this object alone holds.
    void SetCapacity(int n) {
        if (data == 0) {
            _AllocFresh(n);
            return;
        }
        if (n <= capacity || !_Fits(n)) return;
        T* grown = _Storage(n);
        if (std::is_trivially_copyable<T>::value) {
            std::memcpy(static_cast<void*>(grown), static_cast<const void*>(data),
                        sizeof(T) * capacity);
        } else {
            for (int i = 0; i < capacity; ++i) {
                new (grown + i) T(data[i]);
                data[i].~T();
            }
        }
        ConstructElements(grown + capacity, n - capacity);
        KivArrFree(data);
        body->data = grown;
        data = grown;
        capacity = n;
    }

    // Makes a shared body private: new storage of the same capacity holding the elements.
    void _CopyBeforeWrite() {
        if (body->refCount <= 1) return;
        tKivArrayData* old = body;
        const int oldSize = size;
        const int oldCapacity = capacity;
        _Release();
        _AllocBuffer(oldCapacity);
        CopyElements(static_cast<const T*>(old->data), 0, oldSize);
        size = oldSize;
    }

    tKivArrayData* body;  // never null: an owned or shared body, or the empty body
    int capacity;         // element slots in the storage
    int size;             // elements in use
    T* data;              // body->data; null when empty

private:
    // Element storage sizes must fit in an int.
    static bool _Fits(int n) {
        return n > 0 && static_cast<unsigned long long>(n) * sizeof(T) <= INT_MAX;
    }
    static T* _Storage(int n) {
        void* p = KivArrAlloc(static_cast<unsigned int>(sizeof(T) * n));
        if (p == 0) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void _AllocFresh(int n) {
        if (!_Fits(n)) {
            _InitData();
            return;
        }
        tKivArrayData* fresh = static_cast<tKivArrayData*>(KivArrAlloc(sizeof(tKivArrayData)));
        if (fresh == 0) throw std::bad_alloc();
        T* storage;
        try {
            storage = _Storage(n);
        } catch (...) {
            KivArrFree(fresh);
            throw;
        }
        fresh->data = storage;
        fresh->refCount = 1;
        body = fresh;
        capacity = n;
        size = 0;
        data = storage;
        ConstructElements(data, n);
    }
    void _Assign(const CKivArrBase& source) {
        if (body == source.body) return;
        if ((body->refCount < 0 && data != 0) || source.body->refCount < 0) {
            // The elements are copied into a body this object alone holds.
            if (body->refCount > 1 || capacity < source.size) {
                _Release();
                _AllocBuffer(source.size);
            }
            if (data != 0 || source.size == 0) {
                CopyElements(source.data, 0, source.size);
                size = source.size;
            }
            return;
        }
        _Release();
        if (source.data != 0) {
            body = source.body;
            data = source.data;
            capacity = source.capacity;
            size = source.size;
            KivArrayLockedIncrement(&body->refCount);
        }
    }
};

// Counted matrix, row-major; element (i, j) is rowPtr[i][j]. The body holds floats, so the
// template is instantiated for float. aux is a buffer of this object alone (allocated with
// new[]), freed whenever the object releases its body or changes its shape.
template <class T>
class KIV_API CMatrix {
    static_assert(std::is_same<T, float>::value, "matrix bodies hold floats");

public:
    CMatrix() : body(_InitPointerMatrix), rowPtr(0), aux(0) {}
    // rows x cols zeros.
    CMatrix(int rows, int cols) : body(_InitPointerMatrix), rowPtr(0), aux(0) {
        _Allocate(rows, cols);
        if (rowPtr != 0 && rows > 0 && cols > 0) {
            std::memset(body->data, 0, sizeof(T) * rows * cols);
        }
    }
    CMatrix(const CMatrix& source) : body(_InitPointerMatrix), rowPtr(0), aux(0) { _Take(source); }
    // Shares the source's body as copy construction does.
    CMatrix& operator=(const CMatrix& source) {
        if (body == source.body) return *this;
        _Release();
        _Take(source);
        return *this;
    }
    ~CMatrix() { _Release(); }

    // The shape, and whether the matrix has no body of its own.
    int GetRows() const { return body->rows; }
    int GetCols() const { return body->cols; }
    bool IsEmpty() const { return rowPtr == 0; }
    // Read access; write through rowPtr after _CopyBeforeWrite.
    const T* operator[](int row) const { return rowPtr[row]; }
    // Element (row, col), unchecked. The writable form makes a shared body private first, so
    // a row address kept from before the first write must be fetched again.
    T& At(int row, int col) {
        _CopyBeforeWrite();
        return rowPtr[row][col];
    }
    const T& At(int row, int col) const { return rowPtr[row][col]; }

    // A fresh, uncleared body of the shape; 0 x 0 (or a shape whose storage would not fit in
    // an int) leaves the object empty.
    void _Allocate(int rows, int cols) {
        _Release();
        if ((rows == 0 && cols == 0) || rows < 0 || cols < 0 ||
            static_cast<long long>(rows) * cols > INT_MAX / static_cast<int>(sizeof(T))) {
            return;
        }
        tMatrixData* fresh = new tMatrixData;
        try {
            fresh->data = new T[static_cast<size_t>(rows) * cols];
            try {
                fresh->rowPtr = new T*[rows > 0 ? rows : 1];
            } catch (...) {
                delete[] fresh->data;
                throw;
            }
        } catch (...) {
            delete fresh;
            throw;
        }
        for (int i = 0; i < rows; ++i)
            fresh->rowPtr[i] = fresh->data + static_cast<size_t>(i) * cols;
        fresh->step = cols * static_cast<int>(sizeof(T));
        fresh->cols = cols;
        fresh->rows = rows;
        fresh->refCount = 1;
        body = fresh;
        rowPtr = fresh->rowPtr;
    }

    // Frees aux and drops this matrix's share of its body (freeing it with the last share);
    // the matrix is then empty.
    void _Release() {
        delete[] aux;
        aux = 0;
        if (rowPtr == 0) return;
        if (MatrixLockedDecrement(&body->refCount) <= 0) {
            delete[] body->data;
            delete[] body->rowPtr;
            delete body;
        }
        body = _InitPointerMatrix;
        rowPtr = 0;
    }

    // Makes a shared body private: a new body of the same shape holding the elements.
    void _CopyBeforeWrite() {
        if (body->refCount <= 1) return;
        tMatrixData* old = body;
        _Release();
        _Allocate(old->rows, old->cols);
        if (rowPtr != 0 && old->rows > 0 && old->cols > 0) {
            std::memcpy(body->data, old->data, sizeof(T) * old->rows * old->cols);
        }
    }

    // Inverse of a square matrix (empty for any other shape); all zeros when singular, except
    // 1 x 1, which keeps the reciprocal. 2 x 2 and 3 x 3 use the adjugate over the determinant:
    // all zeros exactly when the determinant, formed in double, is zero; any other matrix of
    // finite entries inverts however large or small its scale, and its multiples by powers of
    // two give the inverse scaled by exactly the reciprocal power. 4 x 4 eliminates without row
    // exchanges, so a zero pivot gives zeros there even when the matrix is invertible.
    CMatrix Inverse() const;

    tMatrixData* body;  // never null: an owned or shared body, or the empty body
    T** rowPtr;         // body->rowPtr; null when empty
    T* aux;             // a buffer of this object alone, or null

private:
    void _Take(const CMatrix& source) {
        if (source.body == _InitPointerMatrix || source.rowPtr == 0) return;
        if (source.body->refCount < 0) {
            _Allocate(source.body->rows, source.body->cols);
            if (rowPtr != 0 && body->rows > 0 && body->cols > 0) {
                std::memcpy(body->data, source.body->data, sizeof(T) * body->rows * body->cols);
            }
            return;
        }
        body = source.body;
        rowPtr = source.rowPtr;
        MatrixLockedIncrement(&body->refCount);
    }
};

// The inverse, defined in the library for float matrices.
template <>
KIV_API CMatrix<float> CMatrix<float>::Inverse() const;

#endif  // KIV_SUPPORT_H
