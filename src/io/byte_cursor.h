// One cursor over the bytes of a file held in memory: every read is checked, a read past the
// end gives 0 and marks the cursor failed, and the failure stays set once set. A parser reads
// a whole record and asks once whether it was all there.
#ifndef KIV_SRC_IO_BYTE_CURSOR_H
#define KIV_SRC_IO_BYTE_CURSOR_H

#include <cstddef>

class CKivByteCursor {
public:
    CKivByteCursor(const unsigned char* data, size_t size, size_t at = 0)
        : data(data), size(size), at(at) {
        if (at > size) Fail();
    }

    bool Failed() const { return failed; }
    void Fail() {
        failed = true;
        at = size;
    }
    size_t Position() const { return at; }
    size_t Size() const { return size; }
    size_t Left() const { return size - at; }
    const unsigned char* Data() const { return data; }
    const unsigned char* Here() const { return data + at; }

    // Moves to an offset from the start of the bytes; past the end fails.
    void Seek(size_t offset) {
        if (offset > size) return Fail();
        at = offset;
    }
    void Skip(size_t count) {
        if (count > size - at) return Fail();
        at += count;
    }
    // True when count more bytes are there (without reading them).
    bool Has(size_t count) const { return !failed && count <= size - at; }

    // The next byte, or -1 at the end (which does not fail: text parsers look ahead).
    int Peek() const { return at < size ? data[at] : -1; }
    unsigned U8() {
        if (at >= size) {
            Fail();
            return 0;
        }
        return data[at++];
    }
    unsigned Le16() {
        const unsigned a = U8(), b = U8();
        return failed ? 0 : a | (b << 8);
    }
    unsigned long Le32() {
        const unsigned long a = Le16(), b = Le16();
        return failed ? 0 : a | (b << 16);
    }
    unsigned Be16() {
        const unsigned a = U8(), b = U8();
        return failed ? 0 : (a << 8) | b;
    }
    unsigned long Be32() {
        const unsigned long a = Be16(), b = Be16();
        return failed ? 0 : (a << 16) | b;
    }
    // A 32-bit little-endian word read as signed.
    long long LeSigned32() {
        const unsigned long v = Le32();
        return v >= 0x80000000UL ? static_cast<long long>(v) - 0x100000000LL
                                 : static_cast<long long>(v);
    }

private:
    const unsigned char* data;
    size_t size;
    size_t at;
    bool failed = false;
};

#endif  // KIV_SRC_IO_BYTE_CURSOR_H
