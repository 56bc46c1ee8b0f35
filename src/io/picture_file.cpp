// The file of one picture load: opened once, its leading bytes read at once.
#include <cstdlib>
#include <cstring>

#include "core/core_internal.h"
#include "io/io_internal.h"

namespace {

// Leading bytes read on opening: every signature, and the headers and colour table of the
// bitmaps that are decoded in bands.
constexpr size_t kHeadBytes = size_t{1} << 16;

// Files larger than the codecs take (their buffers are indexed by int) are refused unread;
// the room left covers the grey map given to Sun rasters.
constexpr unsigned long long kMaxFileBytes = 0x7FFFFFFF - kKivGreyMapBytes;

}  // namespace

void CKivPictureFile::tFree::operator()(unsigned char* p) const { std::free(p); }

CKivPictureFile::~CKivPictureFile() {
    if (file != nullptr) std::fclose(file);
}

bool CKivPictureFile::Open(const char* fileName) {
    if (fileName == nullptr || file != nullptr) return false;
    file = std::fopen(fileName, "rb");
    if (file == nullptr) return false;
    long end = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) end = std::ftell(file);
    if (std::fseek(file, 0, SEEK_SET) != 0) return false;
    size = end > 0 ? static_cast<unsigned long long>(end) : 0;
    head.resize(kHeadBytes);
    const size_t got = std::fread(head.data(), 1, head.size(), file);
    if (got < head.size()) {
        if (std::ferror(file) != 0) return false;
        whole = true;
    }
    head.resize(got);
    return true;
}

const unsigned char* CKivPictureFile::Bytes(size_t* count) {
    *count = 0;
    if (file == nullptr || failed || streamUsed) return nullptr;
    if (whole) {
        *count = head.size();
        return head.data();
    }
    if (all) {
        *count = allSize;
        return all.get();
    }
    if (size > kMaxFileBytes) {
        failed = true;
        return nullptr;
    }
    // One byte more than the size, so that the first short read ends the loop; files that grow
    // while they are read are followed until they reach the limit.
    size_t capacity = static_cast<size_t>(size > head.size() ? size : head.size()) + 1;
    size_t filled = head.size();
    std::unique_ptr<unsigned char, tFree> data(static_cast<unsigned char*>(kivMalloc(capacity)));
    std::memcpy(data.get(), head.data(), filled);
    for (;;) {
        filled += std::fread(data.get() + filled, 1, capacity - filled, file);
        if (filled < capacity) {
            if (std::ferror(file) != 0) {
                failed = true;
                return nullptr;
            }
            break;
        }
        if (filled > kMaxFileBytes) {
            failed = true;
            return nullptr;
        }
        std::unique_ptr<unsigned char, tFree> grown(
            static_cast<unsigned char*>(kivMalloc(capacity * 2)));
        std::memcpy(grown.get(), data.get(), filled);
        data.swap(grown);
        capacity *= 2;
    }
    all.swap(data);
    allSize = filled;
    *count = allSize;
    return all.get();
}
