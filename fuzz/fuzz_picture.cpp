// Picture files of arbitrary content, loaded through the format list (codecs and the greymap
// fallback) into byte and float images.
#include <kiv/image.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string name = "/tmp/kiv_fuzz_picture_" + std::to_string(getpid()) + ".pgm";
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    CKivImgBase bytes(eIpl8u);
    CKivImgBase floats(eIpl32f);
    if (bytes.LoadImage("%s", name.c_str())) {
        volatile char sink = bytes.GetBufferConst()[bytes.GetBufferSize() - 1];
        (void)sink;
    }
    floats.LoadImage("%s", name.c_str());
    std::remove(name.c_str());
    return 0;
}
