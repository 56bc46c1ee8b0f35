// A tour of picture files: a synthetic picture drawn pixel by pixel, saved in every format the
// library writes, loaded back into 8-bit and float images, and compared with the original.
// Usage: kiv_picture_tour [folder]   (default: out; the files stay there to be looked at)
#include <kiv/kiv.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Bytes holds the drawn original and one of the two reloads; Floats holds the other, so one file
// is read back through two element types.
typedef CKivImgTempl<unsigned char, 8> Bytes;
typedef CKivImgTempl<float, 32> Floats;

const int kWidth = 320;
const int kHeight = 240;

// Gradients, a disc, a ring, bars and a checkerboard corner; blue, green, red.
Bytes DrawPicture(int channels) {
    Bytes picture(kWidth, kHeight, channels);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Dividing by the last index, not the size, lets each ramp end at exactly 255: x = 319
            // gives 319 * 255 / 319, and the far corner's x + y = 558 is divided by 320 + 240 - 2
            // = 558.
            int bgr[3] = {x * 255 / (kWidth - 1), y * 255 / (kHeight - 1),
                          (x + y) * 255 / (kWidth + kHeight - 2)};
            const int dx = x - 200, dy = y - 100;
            const int r2 = dx * dx + dy * dy;
            if (r2 < 50 * 50) {  // a disc, shaded from its centre
                // Inside the disc r2 is at most 2499, so the root stays below 50 and shade runs
                // from 255 at the centre down to 255 - 199 = 56; it cannot go negative before the
                // cast to a byte.
                const int shade = 255 - static_cast<int>(std::sqrt(static_cast<double>(r2)) * 4);
                bgr[0] = 40;
                bgr[1] = shade / 2;
                bgr[2] = shade;
            } else if (r2 < 60 * 60) {  // a white ring around it
                bgr[0] = bgr[1] = bgr[2] = 255;
            }
            // Integer division cuts x into strips of ten pixels and keeps the even ones, so the
            // bars cover x = 40 to 49, 60 to 69 and so on up to 140 to 149.
            if (y > 170 && y < 220 && x > 30 && x < 150 && (x / 10) % 2 == 0) {
                bgr[0] = 255;  // blue bars
                bgr[1] = bgr[2] = 0;
            }
            // Only squares whose cell numbers add up to an even value are blackened; the others
            // keep the gradient.
            if (x < 48 && y < 48 && ((x / 8) + (y / 8)) % 2 == 0) {
                bgr[0] = bgr[1] = bgr[2] = 0;  // a checkerboard corner
            }
            // Grey is mixed last, from the finished colours. The weights 29 + 150 + 77 add up to
            // 256, so the shift by 8 keeps white at 255 * 256 >> 8 = 255.
            if (channels == 1) {
                *picture.Pixel(x, y, 0) =
                    static_cast<unsigned char>((bgr[0] * 29 + bgr[1] * 150 + bgr[2] * 77) >> 8);
            } else {
                for (int c = 0; c < 3; ++c)
                    *picture.Pixel(x, y, c) = static_cast<unsigned char>(bgr[c]);
            }
        }
    }
    return picture;
}

// Differences in grey levels, taken over every sample of all channels. Both fields are -1 when the
// images have different shapes, a value no absolute difference can give.
struct Error {
    double largest;
    double mean;
};

// Difference between the original bytes and a loaded image of the same size.
template <typename T, int depth>
Error Compare(const Bytes& original, const CKivImgTempl<T, depth>& loaded) {
    Error e = {0, 0};
    // The shape is checked first because the loops below index both images with the same
    // coordinates and channel numbers.
    if (loaded.GetXSize() != kWidth || loaded.GetYSize() != kHeight ||
        loaded.GetCSize() != original.GetCSize()) {
        e.largest = e.mean = -1;
        return e;
    }
    const int channels = original.GetCSize();
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            for (int c = 0; c < channels; ++c) {
                const double d = std::fabs(static_cast<double>(*loaded.Pixel(x, y, c)) -
                                           *original.Pixel(x, y, c));
                if (d > e.largest) e.largest = d;
                // Until the division after the loops, mean holds the running sum.
                e.mean += d;
            }
        }
    }
    // The cast comes first so that the whole product, 320 * 240 * 3 = 230400 samples for colour,
    // is formed in double.
    e.mean /= static_cast<double>(kWidth) * kHeight * channels;
    return e;
}

// Finds the length by seeking to the end and asking for the position; gives -1 if the file cannot
// be opened.
long FileSize(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == NULL) return -1;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fclose(file);
    return size;
}

// The extension is all that tells SaveImage which format is wanted, so colour and grey each have
// their own; they differ only for PxM.
struct Format {
    const char* name;
    const char* colourExtension;
    const char* greyExtension;
};

const Format kFormats[] = {
    {"Windows bitmap", "bmp", "bmp"}, {"JPEG", "jpg", "jpg"},
    {"Sun raster", "ras", "ras"},     {"PxM", "ppm", "pgm"},
    {"TIFF", "tif", "tif"},
};

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "out";
    int failures = 0;
    std::printf(
        "A %d x %d test picture, saved in every format and loaded back into 8-bit (8u)\n"
        "and float (32f) images; the error is the difference from the drawn values.\n\n",
        kWidth, kHeight);
    std::printf("%-15s %-6s %-26s %8s %8s %8s %8s %8s\n", "format", "kind", "file", "bytes",
                "8u max", "8u mean", "32f max", "32f mean");
    // The step of 2 goes from 3 channels straight to 1, the two cases DrawPicture can draw.
    for (int channels = 3; channels >= 1; channels -= 2) {
        const Bytes picture = DrawPicture(channels);
        for (size_t i = 0; i < sizeof(kFormats) / sizeof(kFormats[0]); ++i) {
            const Format& f = kFormats[i];
            const std::string path = folder + "/picture_" + (channels == 3 ? "colour." : "grey.") +
                                     (channels == 3 ? f.colourExtension : f.greyExtension);
            const char* kind = channels == 3 ? "colour" : "grey";
            // The path is passed as an argument to "%s", so a percent sign in the folder name is
            // not read as a conversion.
            if (!picture.SaveImage("%s", path.c_str())) {
                std::printf("%-15s %-6s %-26s could not be saved\n", f.name, kind, path.c_str());
                ++failures;
                continue;
            }
            Bytes bytes;
            Floats floats;
            if (!bytes.LoadImage("%s", path.c_str()) || !floats.LoadImage("%s", path.c_str())) {
                std::printf("%-15s %-6s %-26s could not be loaded\n", f.name, kind, path.c_str());
                ++failures;
                continue;
            }
            // The errors are only printed and do not add to failures; JPEG is lossy, so some
            // difference is expected there.
            const Error e8 = Compare(picture, bytes);
            const Error e32 = Compare(picture, floats);
            std::printf("%-15s %-6s %-26s %8ld %8.0f %8.3f %8.0f %8.3f\n", f.name, kind,
                        path.c_str(), FileSize(path), e8.largest, e8.mean, e32.largest, e32.mean);
        }
    }

    // A float picture beyond the byte range is rounded and limited when saved.
    Floats ramp(5, 1, 1);
    // By the rule printed below these become 0, 1, 127, 128 and 255: the outer two lie beyond the
    // byte range, and 127.49 and 127.5 fall on either side of a rounding step.
    const float values[5] = {-3.2f, 0.5f, 127.49f, 127.5f, 300.0f};
    for (int x = 0; x < 5; ++x) *ramp.Pixel(x, 0, 0) = values[x];
    const std::string rampPath = folder + "/float_ramp.pgm";
    Bytes saved;
    if (ramp.SaveImage("%s", rampPath.c_str()) && saved.LoadImage("%s", rampPath.c_str())) {
        std::printf("\nFloats saved as bytes (x + 0.5, limited to 0 ... 255, truncated):\n ");
        for (int x = 0; x < 5; ++x) std::printf(" %g -> %d;", values[x], *saved.Pixel(x, 0, 0));
        std::printf("\n");
    } else {
        ++failures;
    }
    std::printf("\nThe files are in %s/.\n", folder.c_str());
    return failures == 0 ? 0 : 1;
}
