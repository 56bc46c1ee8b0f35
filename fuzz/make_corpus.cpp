// Writes the seed corpora of the fuzz targets with the library's own savers:
//   kiv_fuzz_corpus <corpus folder>   (one sub-folder per target, which must exist)
#include <kiv/image.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string g_root;

// A small picture with a gradient in every channel.
CKivImgBase Gradient(int width, int height, int channels, eIplBase_Type type) {
    CKivImgBase image(width, height, channels, type);
    CKivImgTempl<unsigned char, 8> bytes(width, height, channels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c)
                *bytes.Pixel(x, y, c) = (x * 37 + y * 11 + c * 80) & 255;
        }
    }
    image = bytes;
    return image;
}

std::string Path(const char* target, const std::string& leaf) {
    return g_root + "/" + target + "/" + leaf;
}

void WriteText(const char* target, const std::string& leaf, const std::string& text) {
    std::ofstream(Path(target, leaf), std::ios::binary) << text;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    g_root = argv[1];
    bool ok = true;

    // Pictures in every format the savers write: the picture targets and the header parsers.
    const struct {
        int width, height, channels;
    } sizes[] = {{1, 1, 1}, {5, 4, 1}, {17, 3, 3}, {8, 8, 3}};
    const char* extensions[] = {"bmp", "jpg", "ras", "pbm", "pgm", "ppm", "tif", "png"};
    for (const auto& s : sizes) {
        const CKivImgBase image = Gradient(s.width, s.height, s.channels, eIpl8u);
        for (const char* extension : extensions) {
            // The greymap writers take grey rows, the pixmap writer colour ones.
            const bool pixmap = std::string(extension) == "ppm";
            const bool greymap = std::string(extension) == "pgm" || std::string(extension) == "pbm";
            if ((pixmap && s.channels == 1) || (greymap && s.channels == 3)) continue;
            const std::string leaf = std::to_string(s.width) + "x" + std::to_string(s.height) +
                                     "x" + std::to_string(s.channels) + "." + extension;
            for (const char* target :
                 {"fuzz_picture", "fuzz_picture_oracle", "fuzz_picture_headers"}) {
                ok = image.SaveImage("%s", Path(target, leaf).c_str()) && ok;
            }
            if (std::string(extension) == "pgm") {
                ok = image.SaveImage("%s", Path("fuzz_greymap", leaf).c_str()) && ok;
            }
            // Each codec's reader target starts from its own files.
            const std::string e(extension);
            const char* own = e == "jpg"   ? "fuzz_jpeg"
                              : e == "tif" ? "fuzz_tiff"
                              : e == "png" ? "fuzz_png"
                                           : nullptr;
            if (own != nullptr) ok = image.SaveImage("%s", Path(own, leaf).c_str()) && ok;
        }
    }

    // Binary records of several types, with and without a region, and of the empty image.
    std::vector<CKivImgBase> images;
    images.push_back(Gradient(3, 2, 1, eIpl8u));
    images.push_back(Gradient(4, 3, 3, eIpl32f));
    images.push_back(Gradient(5, 2, 2, eIpl16s));
    images.push_back(Gradient(2, 2, 1, eIpl32sPacked));
    images.back().SetROI(0, 1, 2, 1, 0);
    images.push_back(CKivImgBase(eIpl8u));
    for (size_t i = 0; i < images.size(); ++i) {
        for (const char* target : {"fuzz_binary_record", "fuzz_stream"}) {
            ok = images[i].SaveBinary("%s", Path(target, "record" + std::to_string(i)).c_str()) &&
                 ok;
        }
    }

    // Raw files: four bytes of sizes and type (see fuzz_raw_file.cpp), then the rows.
    const struct {
        int width, height, channels, typeIndex;
        eIplBase_Type type;
    } raws[] = {{3, 2, 1, 0, eIpl8u}, {4, 3, 3, 5, eIpl32f}, {5, 1, 2, 3, eIpl16s}};
    for (const auto& r : raws) {
        const std::string leaf = "raw" + std::to_string(r.typeIndex);
        const std::string rows = Path("fuzz_raw_file", leaf + ".rows");
        ok = Gradient(r.width, r.height, r.channels, r.type).SaveRawFile("%s", rows.c_str()) && ok;
        std::string bytes;
        bytes += static_cast<char>(r.width);
        bytes += static_cast<char>(r.height);
        bytes += static_cast<char>(r.channels - 1);
        bytes += static_cast<char>(r.typeIndex);
        bytes += ReadAll(rows);
        std::remove(rows.c_str());
        WriteText("fuzz_raw_file", leaf, bytes);
    }

    // Text images: files written per channel, and texts in both delimiter styles.
    const CKivImgBase text = Gradient(4, 3, 2, eIpl32f);
    ok = text.SaveToText("%s", Path("fuzz_text", "saved.txt").c_str()) && ok;
    ok = text.SaveToText("%s", Path("fuzz_string_matrix", "saved.txt").c_str()) && ok;
    const char* texts[] = {"1 2 1; 2 4 2", ";;1 2;;3 4;", "1 2;3", " ; ", "-0.5\t1e3\t7;nan inf 1"};
    for (size_t i = 0; i < sizeof(texts) / sizeof(texts[0]); ++i) {
        WriteText("fuzz_text", "memory" + std::to_string(i), texts[i]);
        WriteText("fuzz_string_matrix", "memory" + std::to_string(i), texts[i]);
    }
    // Convolution kernel texts: rows by ';', columns by blanks and tabs, ragged and empty rows.
    const char* kernels[] = {"-1 0 1; -2 0 2; -1 0 1",
                             "1\t2\t1;\n2 4 2;1 2 1",
                             "0.5 0.25; 1e-3 -7",
                             "1 2 3; 4 5",
                             " ; ; ",
                             "3"};
    for (size_t i = 0; i < sizeof(kernels) / sizeof(kernels[0]); ++i) {
        WriteText("fuzz_conv_kernel", "kernel" + std::to_string(i), kernels[i]);
    }
    return ok ? 0 : 1;
}
