// The binary image record read from arbitrary bytes, into objects of several element types.
#include <kiv/image.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (eIplBase_Type type : {eIpl8u, eIpl32f, eIpl32sPacked}) {
        CKivImgBase image(3, 2, 1, type);
        std::istringstream stream(bytes);
        stream >> image;
        // Whatever was read must be a consistent image: touch every byte of it.
        const char* p = image.GetBufferConst();
        volatile char sink = 0;
        for (int i = 0; i < image.GetBufferSize(); ++i) sink = sink ^ p[i];
        std::ostringstream out;
        out << image;
    }
    return 0;
}
