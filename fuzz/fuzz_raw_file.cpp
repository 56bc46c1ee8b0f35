// Raw pixel files of arbitrary content and length, loaded with sizes and an element type taken
// from the input's first four bytes; a load either reads every row or reports false.
#include <kiv/image.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const eIplBase_Type kTypes[] = {eIpl8u,  eIpl8s,  eIpl16u,       eIpl16s,
                                eIpl32s, eIpl32f, eIpl32fPacked, eIpl32sPacked};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    static const std::string name = "/tmp/kiv_fuzz_raw_" + std::to_string(getpid()) + ".raw";
    const int width = data[0] & 31;
    const int height = data[1] & 31;
    const int channels = (data[2] & 3) + 1;
    const eIplBase_Type type = kTypes[data[3] & 7];
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data + 4, 1, size - 4, file);
    std::fclose(file);

    CKivImgBase image(3, 2, 1, type);
    const bool loaded = image.LoadRawFile(width, height, channels, "%s", name.c_str());
    const size_t element = static_cast<size_t>(image.GetSizeofPixel());
    const size_t needed = static_cast<size_t>(width) * height * channels * element;
    if (loaded != (size - 4 >= needed)) std::abort();
    if (image.GetXSize() != width || image.GetYSize() != height) std::abort();
    if (loaded && needed > 0) {
        // The first row holds the file's first bytes.
        const size_t rowBytes = static_cast<size_t>(width) * channels * element;
        if (std::memcmp(image.GetBufferConst(), data + 4, rowBytes) != 0) std::abort();
    }
    std::remove(name.c_str());
    return 0;
}
