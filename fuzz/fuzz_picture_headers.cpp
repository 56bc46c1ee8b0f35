// The header steps of every picture reader over arbitrary bytes (what kivReadPictureInfo runs),
// and the fallback greymap reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/core_internal.h"
#include "io/io_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so that any read past it is caught.
    const std::vector<unsigned char> bytes(data, data + size);
    std::shared_ptr<CKivPictureFile> file(new CKivPictureFile);
    file->OpenBytes(bytes.data(), bytes.size(), "fuzzed");
    std::unique_ptr<CKivImageReader> reader(kivReaderFor(file));
    if (reader && reader->ReadHeader()) {
        if (reader->GetWidth() < 1 || reader->GetHeight() < 1 || reader->GetWidth() > kKivMaxSide ||
            reader->GetHeight() > kKivMaxSide) {
            std::abort();
        }
    }
    kivDeallocate(kivParsePGM(bytes.data(), bytes.size()), KIV_FREE_ALL);
    return 0;
}
