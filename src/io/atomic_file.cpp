// Saves that replace a file only with a complete new one: write beside it, then rename.
#include "io/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace {

// Leaves of the files written beside a target: the target's leaf, cut so that the whole leaf
// stays within the 255 bytes a directory entry may have.
constexpr size_t kMaxLeafKept = 200;

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows symbolic links, dangling ones included, to the name the file is written under.
bool ResolveLinks(std::string* path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char link[PATH_MAX];
        const ssize_t n = readlink(path->c_str(), link, sizeof(link));
        if (n <= 0 || static_cast<size_t>(n) >= sizeof(link)) return false;
        const std::string next(link, static_cast<size_t>(n));
        *path = next[0] == '/' ? next : DirectoryOf(*path) + next;
    }
    return false;
}

std::atomic<unsigned> g_serial{0};

}  // namespace

CKivSaveFile::CKivSaveFile(const char* name) : target(name != nullptr ? name : "") {
    if (target.empty()) {
        error = ENOENT;
        return;
    }
    if (!ResolveLinks(&target)) {
        error = errno != 0 ? errno : ELOOP;
        return;
    }
    struct stat st;
    const bool exists = stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        error = errno;
        return;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // Devices and pipes cannot be replaced; directories fail when opened.
        path = target;
        ready = true;
        return;
    }
    const std::string directory = DirectoryOf(target);
    const std::string leaf = target.substr(directory.size(), kMaxLeafKept);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = directory + "." + leaf + ".kiv" + std::to_string(getpid()) + "_" +
                                std::to_string(g_serial.fetch_add(1));
        // Created with the permissions a new file gets (the process's mask applies).
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            error = errno;
            return;
        }
        if (exists) {
            // Owner first: a change of owner may clear the set-id bits that the mode restores.
            if (fchown(fd, st.st_uid, st.st_gid) != 0) {
                // Not permitted: the new file keeps this process's owner.
            }
            if (fchmod(fd, st.st_mode & 07777) != 0) {
                error = errno;
                close(fd);
                unlink(candidate.c_str());
                return;
            }
        }
        close(fd);
        path.swap(candidate);  // no allocation once the file exists
        beside = true;
        ready = true;
        return;
    }
}

CKivSaveFile::~CKivSaveFile() { Discard(); }

std::FILE* CKivSaveFile::Open() {
    if (!ready || stream != nullptr) return nullptr;
    stream = std::fopen(path.c_str(), "wb");
    if (stream == nullptr) error = errno;
    return stream;
}

bool CKivSaveFile::Commit(bool written) {
    bool ok = written && ready;
    if (stream != nullptr) {
        if (std::fflush(stream) != 0) {
            if (ok) error = errno;
            ok = false;
        }
        if (std::fclose(stream) != 0) {
            if (ok) error = errno;
            ok = false;
        }
        stream = nullptr;
    }
    if (!beside) {
        ready = false;
        return ok;
    }
    if (ok && std::rename(path.c_str(), target.c_str()) != 0) {
        error = errno;
        ok = false;
    }
    if (!ok) unlink(path.c_str());
    beside = false;
    ready = false;
    return ok;
}

void CKivSaveFile::Discard() {
    if (stream != nullptr) {
        std::fclose(stream);
        stream = nullptr;
    }
    if (beside) unlink(path.c_str());
    beside = false;
    ready = false;
}

bool kivWriteRows(std::FILE* stream, const unsigned char* head, size_t headSize,
                  const unsigned char* rows, int step, int height, size_t used, size_t fileStep,
                  bool bottomUp) {
    static const unsigned char kZeros[16] = {0};
    if (std::fwrite(head, 1, headSize, stream) != headSize) return false;
    const size_t padding = fileStep - used;
    for (int r = 0; r < height; ++r) {
        const int y = bottomUp ? height - 1 - r : r;
        if (std::fwrite(rows + static_cast<ptrdiff_t>(y) * step, 1, used, stream) != used ||
            (padding > 0 && std::fwrite(kZeros, 1, padding, stream) != padding)) {
            return false;
        }
    }
    return true;
}
