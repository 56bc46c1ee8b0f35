// The file of one picture load: opened once, its leading bytes read at once.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/core_internal.h"
#include "io/io_internal.h"

namespace {

// Leading bytes read on opening: every signature, and most headers.
constexpr size_t kHeadBytes = size_t{1} << 16;

// Files whose size does not fit an int are refused unread.
constexpr unsigned long long kMaxFileBytes = 0x7FFFFFFF;

}  // namespace

void CKivPictureFile::tFree::operator()(unsigned char* p) const { std::free(p); }

CKivPictureFile::~CKivPictureFile() {
    if (file != nullptr) std::fclose(file);
}

bool CKivPictureFile::Open(const char* fileName) {
    if (fileName == nullptr || file != nullptr) return false;
    name = fileName;
    file = std::fopen(fileName, "rb");
    if (file == nullptr) return kivFailOpen(fileName, errno);
    long end = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) end = std::ftell(file);
    if (std::fseek(file, 0, SEEK_SET) != 0) return kivFailOpen(fileName, errno);
    size = end > 0 ? static_cast<unsigned long long>(end) : 0;
    head.resize(kHeadBytes);
    const size_t got = std::fread(head.data(), 1, head.size(), file);
    if (got < head.size()) {
        if (std::ferror(file) != 0) return kivFailOpen(fileName, errno != 0 ? errno : EIO);
        whole = true;
    }
    head.resize(got);
    headData = head.data();
    headSize = head.size();
    return true;
}

void CKivPictureFile::OpenBytes(const unsigned char* data, size_t count, const char* fileName) {
    name = fileName != nullptr ? fileName : "";
    headData = data;
    headSize = count;
    size = count;
    whole = true;
}

const unsigned char* CKivPictureFile::Bytes(size_t* count) {
    *count = 0;
    if (failed) return nullptr;
    if (whole) {
        *count = headSize;
        return headData;
    }
    if (all) {
        *count = allSize;
        return all.get();
    }
    if (file == nullptr) return nullptr;
    if (size > kMaxFileBytes) {
        failed = true;
        kivFail(kivErrorTooLarge, Name(), "the file's %llu bytes are more than the library reads",
                size);
        return nullptr;
    }
    // One byte more than the size, so that the first short read ends the loop; files that grow
    // while they are read are followed until they reach the limit.
    size_t capacity = static_cast<size_t>(size > head.size() ? size : head.size()) + 1;
    size_t filled = head.size();
    std::unique_ptr<unsigned char, tFree> data;
    try {
        data.reset(static_cast<unsigned char*>(kivMalloc(capacity)));
        std::memcpy(data.get(), head.data(), filled);
        for (;;) {
            filled += std::fread(data.get() + filled, 1, capacity - filled, file);
            if (filled < capacity) {
                if (std::ferror(file) != 0) {
                    failed = true;
                    kivFailOpen(Name(), errno != 0 ? errno : EIO);
                    return nullptr;
                }
                break;
            }
            if (filled > kMaxFileBytes) {
                failed = true;
                kivFail(kivErrorTooLarge, Name(), "the file is larger than the library reads");
                return nullptr;
            }
            std::unique_ptr<unsigned char, tFree> grown(
                static_cast<unsigned char*>(kivMalloc(capacity * 2)));
            std::memcpy(grown.get(), data.get(), filled);
            data.swap(grown);
            capacity *= 2;
        }
    } catch (const std::bad_alloc&) {
        failed = true;
        kivFailMemory(Name());
        return nullptr;
    }
    all.swap(data);
    allSize = filled;
    *count = allSize;
    return all.get();
}

long long CKivPictureFile::ReadAt(unsigned long long offset, void* out, size_t count) {
    // The whole file in memory, or the requested bytes within the head.
    const bool inMemory = InMemory();
    const unsigned char* memory = whole ? headData : all ? all.get() : head.data();
    const size_t held = whole ? headSize : all ? allSize : head.size();
    if (inMemory || offset + count <= held) {
        if (offset >= held) return 0;
        const size_t n = std::min<size_t>(count, static_cast<size_t>(held - offset));
        std::memcpy(out, memory + offset, n);
        return static_cast<long long>(n);
    }
    if (file == nullptr || failed) return -1;
    // pread leaves the stream's own position (just past the head) for Bytes.
    size_t done = 0;
    while (done < count) {
        const ssize_t got = pread(fileno(file), static_cast<char*>(out) + done, count - done,
                                  static_cast<off_t>(offset + done));
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            failed = true;
            kivFailOpen(Name(), errno);
            return -1;
        }
        done += static_cast<size_t>(got);
    }
    return static_cast<long long>(done);
}
