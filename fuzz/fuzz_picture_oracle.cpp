// LoadImage against OpenCV's own decoding of the same bytes. The library refuses some files
// OpenCV decodes (damaged ones among them) and reads bitmaps, Sun rasters, PxM files and TIFF
// kinds that OpenCV refuses with readers of its own or libtiff's RGBA interface; what must
// never happen is a JPEG or PNG loaded from bytes that OpenCV, over the same libjpeg-turbo and
// libpng, decodes in no mode.
#include <kiv/image.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

namespace {

// The formats whose decoding the library leaves to the same codec libraries OpenCV uses.
bool SharedCodec(const char* format) {
    return format != nullptr && (std::string(format) == "JPEG" || std::string(format) == "PNG");
}

bool OpenCvDecodes(const std::vector<unsigned char>& bytes) {
    for (int flags :
         {static_cast<int>(cv::IMREAD_UNCHANGED), cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION,
          cv::IMREAD_GRAYSCALE | cv::IMREAD_IGNORE_ORIENTATION}) {
        try {
            if (!cv::imdecode(bytes, flags).empty()) return true;
        } catch (const cv::Exception&) {
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet =
        (cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT), true);
    (void)quiet;
    // Not named .pgm: the fallback greymap reader, which reads what no codec does by design,
    // has a target of its own.
    static const std::string name = "/tmp/kiv_fuzz_oracle_" + std::to_string(getpid()) + ".img";
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    CKivImgBase image(eIpl8u);
    const bool loaded = image.LoadImage("%s", name.c_str());
    const char* format = kivPictureFormatName(name.c_str());
    std::remove(name.c_str());
    if (!loaded || !SharedCodec(format)) return 0;
    const std::vector<unsigned char> bytes(data, data + size);
    if (!OpenCvDecodes(bytes)) std::abort();
    return 0;
}
