// The binary image record read from a string stream: on failure the object is exactly as it
// was; on success the image written back reads in again to the same image.
#include <kiv/image.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A copy of an image's shape and bytes that stays unchanged when the image is read into later.
struct tSnapshot {
    int width, height, channels, depth, step, size;
    bool roi;
    std::vector<char> bytes;
};

tSnapshot Take(const CKivImgBase& image) {
    const char* p = image.GetBufferConst();
    // The values are matched to the fields by position; two swapped integers would still compile.
    return {image.GetXSize(),     image.GetYSize(),
            image.GetCSize(),     image.GetDepth(),
            image.GetWidthStep(), image.GetBufferSize(),
            image.HasROI(),       std::vector<char>(p, p + image.GetBufferSize())};
}

bool Same(const tSnapshot& a, const tSnapshot& b) {
    return a.width == b.width && a.height == b.height && a.channels == b.channels &&
           a.depth == b.depth && a.step == b.step && a.size == b.size && a.roi == b.roi &&
           a.bytes == b.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (eIplBase_Type type : {eIpl8u, eIpl16s, eIpl32f}) {
        CKivImgBase image(3, 2, 2, type);
        // The object starts non-empty, filled with 7 and with a region set, so that a failed read
        // which had already changed something would show up in the comparison.
        image.Assign(7);
        image.SetROI(1, 0, 2, 2, 0);
        const tSnapshot before = Take(image);
        std::istringstream in(bytes);
        in >> image;
        // A refused record is a normal outcome; the loop then goes on to the next element type.
        if (in.fail()) {
            if (!Same(before, Take(image))) std::abort();
            continue;
        }
        std::ostringstream out;
        out << image;
        std::istringstream again(out.str());
        // The copy starts empty, so whatever matches afterwards must have come from the written
        // record.
        CKivImgBase copy(type);
        again >> copy;
        if (again.fail() || !Same(Take(image), Take(copy))) std::abort();
    }
    return 0;
}
