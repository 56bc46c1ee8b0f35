// Saves that replace a file only with a complete new one.
#ifndef KIV_SRC_IO_ATOMIC_FILE_H
#define KIV_SRC_IO_ATOMIC_FILE_H

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

// The file a save writes. A regular file (existing or new) is written beside its final place
// and renamed over it by Commit; symbolic links are followed to the file they name, and an
// existing file's permissions are kept. Anything else (a device, a pipe) is written directly.
// Until Commit succeeds the target is untouched; an uncommitted file beside it is removed.
class CKivSaveFile {
public:
    explicit CKivSaveFile(const char* target);
    ~CKivSaveFile();
    CKivSaveFile(const CKivSaveFile&) = delete;
    CKivSaveFile& operator=(const CKivSaveFile&) = delete;

    // The path to write, or null when no file can be made there.
    const char* Path() const { return ready ? path.c_str() : nullptr; }
    // The path opened for binary writing, or null; the stream belongs to the caller until
    // Commit or Discard, which close it.
    std::FILE* Open();
    // Closes the stream (when Open was used); when written is true and every byte reached the
    // file, moves the file into place. False, with the target as it was, on any failure.
    bool Commit(bool written);
    // Drops what was written beside the target.
    void Discard();
    // The system's errno of the step that failed, 0 when none did.
    int Error() const { return error; }

private:
    std::string target;   // where the file ends up, links resolved
    std::string path;     // what is written
    bool beside = false;  // path is a new file beside the target
    bool ready = false;
    std::FILE* stream = nullptr;
    int error = 0;
};

// Saves the named file through a CKivSaveFile: write fills the stream and returns false on a
// failure of its own, whose reason it has recorded. Open and write failures are recorded here.
template <typename Write>
bool kivSaveThrough(const char* name, Write write);

bool kivFailOpen(const char* name, int error);
bool kivFailWrite(const char* name, int error);

// Writes a header, then rows of used bytes padded with zeros to fileStep bytes each, top row
// first or (bottomUp) last row first; false when a write fails.
bool kivWriteRows(std::FILE* stream, const unsigned char* head, size_t headSize,
                  const unsigned char* rows, int step, int height, size_t used, size_t fileStep,
                  bool bottomUp);

template <typename Write>
bool kivSaveThrough(const char* name, Write write) {
    // Writers hand over a row or a codec's block at a time: one large buffer makes few writes.
    // The buffer is the save's own (a null one would leave the stream at its default size)
    // and outlives the stream, which the save closes; without it the default one serves.
    const size_t bufferSize = size_t{1} << 18;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[bufferSize]);
    CKivSaveFile save(name);
    std::FILE* stream = save.Open();
    if (stream == nullptr) return kivFailOpen(name, save.Error());
    if (buffer) std::setvbuf(stream, buffer.get(), _IOFBF, bufferSize);
    const bool written = write(stream);
    const bool streamFailed = std::ferror(stream) != 0;
    const int writeError = streamFailed ? errno : 0;
    if (!written && !streamFailed) {
        save.Discard();
        return false;
    }
    if (!save.Commit(written && !streamFailed)) {
        return kivFailWrite(name, writeError != 0 ? writeError : save.Error());
    }
    return true;
}

#endif  // KIV_SRC_IO_ATOMIC_FILE_H
