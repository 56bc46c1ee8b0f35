// The LZW coder of TIFF strips.
//
// The string table maps a string already in it (by its code) followed by one byte to the
// string's own code; it is an open-addressed hash of 8192 slots, each holding the pair and its
// code in one word, so that the whole table stays in the first-level cache and a full table
// (3836 entries) leaves more than half of the slots empty.
//
// Widths follow the decoder: it adds an entry for each code it reads but the first after a
// clear, one step behind the coder, and reads the next code one bit wider once its next free
// entry reaches 511, 1023 or 2047. The coder therefore writes a code one bit wider once its
// own next free entry, counted as if each written code had added one, passes 511, 1023 or 2047.
#include "io/tiff_lzw.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr unsigned kClear = 256;
constexpr unsigned kEnd = 257;
constexpr unsigned kFirst = 258;
// The table is started again once its next free entry reaches this one: codes stay within
// 12 bits, and the decoder, one entry behind, never widens past 12.
constexpr unsigned kFull = 4094;
constexpr int kMinBits = 9;
constexpr int kMaxBits = 12;

constexpr unsigned kSlotBits = 13;
constexpr unsigned kSlots = 1u << kSlotBits;
constexpr uint32_t kEmpty = 0xFFFFFFFFu;

// Codes packed most significant bit first.
class CBitWriter {
public:
    explicit CBitWriter(unsigned char* out) : out(out), start(out) {}
    void Put(unsigned code, int bits) {
        buffer = (buffer << bits) | code;
        held += bits;
        while (held >= 8) {
            held -= 8;
            *out++ = static_cast<unsigned char>(buffer >> held);
        }
    }
    // The last byte's unused low bits are zeros.
    size_t Finish() {
        if (held > 0) *out++ = static_cast<unsigned char>(buffer << (8 - held));
        held = 0;
        return static_cast<size_t>(out - start);
    }

private:
    unsigned char* out;
    unsigned char* start;
    uint64_t buffer = 0;
    int held = 0;
};

inline unsigned Slot(uint32_t key) { return (key * 2654435761u) >> (32 - kSlotBits); }

}  // namespace

void kivLzwEncode(const unsigned char* bytes, size_t count, std::vector<unsigned char>* out) {
    // At most one code of 12 bits a byte, a clear code every 3836 codes, the first clear and
    // the end code, and the last byte's padding.
    out->resize(count + count / 2 + count / 1024 + 16);
    CBitWriter writer(out->data());
    std::vector<uint32_t> table(kSlots, kEmpty);
    int bits = kMinBits;
    unsigned next = kFirst;
    writer.Put(kClear, bits);
    if (count > 0) {
        unsigned prefix = bytes[0];
        for (size_t i = 1; i < count; ++i) {
            const unsigned byte = bytes[i];
            // The pair (prefix, byte) in 20 bits, above the code's 12.
            const uint32_t key = (static_cast<uint32_t>(prefix) << 8) | byte;
            unsigned slot = Slot(key);
            bool found = false;
            for (;;) {
                const uint32_t entry = table[slot];
                if (entry == kEmpty) break;
                if ((entry >> 12) == key) {
                    prefix = entry & 0xFFFu;
                    found = true;
                    break;
                }
                slot = (slot + 1) & (kSlots - 1);
            }
            if (found) continue;
            writer.Put(prefix, bits);
            table[slot] = (key << 12) | next;
            ++next;
            if (next == kFull) {
                writer.Put(kClear, bits);
                std::fill(table.begin(), table.end(), kEmpty);
                next = kFirst;
                bits = kMinBits;
            } else if (next > (1u << bits) - 1 && bits < kMaxBits) {
                ++bits;
            }
            prefix = byte;
        }
        // The last string; the decoder adds an entry for it before it reads the end code.
        writer.Put(prefix, bits);
        ++next;
        if (next > (1u << bits) - 1 && bits < kMaxBits) ++bits;
    }
    writer.Put(kEnd, bits);
    out->resize(writer.Finish());
}
