// polar and warp: polar unwraps sampled from the library's tables, and homography warps.
#include <kiv/geometry.h>
#include <kiv/image.h>
#include <kiv/support.h>

#include <cmath>

#include "commands.h"

namespace kivtool {

namespace {

typedef CKivImgTempl<unsigned char, 8> Bytes;
typedef CKivImgTempl<float, 32> Floats;

const std::string kPolarHelp =
    std::string(
        "usage: kiv polar IN OUT --centre X,Y --radius R0,DR --size ANGLESxRADII [--log]\n"
        "       kiv polar IN... (--out-dir D | --to EXT) --centre X,Y --radius R0,DR\n"
        "                 --size ANGLESxRADII [--log] [-j N]\n"
        "\n"
        "Unwraps the disc around (X, Y) of IN into a picture of ANGLES columns and RADII rows:\n"
        "column g looks at angle 2 pi g / ANGLES from +x toward +y, row 0 at radius R0 and the\n"
        "rows step out toward R0 + DR (not reached), evenly, or with --log geometrically (R0\n"
        "must then be above 0). Pixels are sampled bilinearly, every channel; positions outside\n"
        "IN are black. --size also takes ANGLES,RADII.\n") +
    kBatchHelp;

const std::string kWarpHelp =
    std::string(
        "usage: kiv warp IN OUT --matrix \"m00 m01 m02; m10 m11 m12; m20 m21 m22\" [--inverse]\n"
        "                [--interp nearest|linear|cubic] [--size WxH]\n"
        "       kiv warp IN... (--out-dir D | --to EXT) --matrix M [...] [-j N]\n"
        "\n"
        "Warps IN (a colour picture by its grey) by the 3 x 3 projective matrix M, which moves\n"
        "the picture's content: output position q and source position p satisfy\n"
        "q - c_out = M (p - c_in), with c_in and c_out the centres (width / 2, height / 2) of IN\n"
        "and OUT. With --inverse M maps output positions back instead: p - c_in = M (q - c_out).\n"
        "Sampling is linear by default; OUT has the size of IN unless --size says otherwise.\n"
        "Output pixels whose source lies outside IN are black.\n") +
    kBatchHelp;

// Bilinear sample of every channel of source at (x, y); false outside the source.
bool Sample(const Bytes& source, double x, double y, unsigned char* out) {
    const int w = source.GetXSize(), h = source.GetYSize(), c = source.GetCSize();
    // Written as a negated "inside" test so that a NaN coordinate, for which each comparison is
    // false, is refused too. The last column and row are inside: with w = 10, x = 9 is accepted
    // and 9.1 is not. On false, out is left untouched.
    if (!(x >= 0 && y >= 0 && x <= w - 1 && y <= h - 1)) return false;
    // The coordinates are known to be non-negative here, so the cast rounds down.
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    // At the last column or row the neighbour is clamped to the pixel itself. Its weight is 0
    // there, so the clamp changes no result and just keeps the read inside the picture.
    const int x1 = x0 + 1 < w ? x0 + 1 : x0, y1 = y0 + 1 < h ? y0 + 1 : y0;
    const double fx = x - x0, fy = y - y0;
    for (int k = 0; k < c; ++k) {
        // Blends along x on two rows, then along y. With 100 and 200 above, 50 and 150 below, fx =
        // 0.25 and fy = 0.5, top is 125, bottom is 75 and the sample is 100.
        const double top = *source.Pixel(x0, y0, k) * (1 - fx) + *source.Pixel(x1, y0, k) * fx;
        const double bottom = *source.Pixel(x0, y1, k) * (1 - fx) + *source.Pixel(x1, y1, k) * fx;
        // Adding 0.5 makes the truncating cast round to nearest. A weighted mean of bytes is at
        // most 255, so the sum stays below 256 and fits.
        out[k] = static_cast<unsigned char>(top * (1 - fy) + bottom * fy + 0.5);
    }
    return true;
}

int Polar(const std::vector<std::string>& args) {
    const Options options(args, WithBatchOptions({{"--centre", true},
                                                  {"--center", true},
                                                  {"--radius", true},
                                                  {"--size", true},
                                                  {"--log", false}}));
    if (PrintHelp(options, kPolarHelp)) return kOk;
    const std::string centreText = options.Get("--centre", options.Get("--center", ""));
    if (centreText.empty()) throw UsageError("needs --centre X,Y");
    if (!options.Has("--radius")) throw UsageError("needs --radius R0,DR");
    if (!options.Has("--size")) throw UsageError("needs --size ANGLESxRADII");
    double cx, cy, r0, dr;
    ParsePair("--centre", centreText, &cx, &cy);
    ParsePair("--radius", options.Get("--radius", ""), &r0, &dr);
    int nAngles = 0, nRadii = 0;
    ParseSize("--size", options.Get("--size", ""), false, &nAngles, &nRadii);
    if (static_cast<long long>(nAngles) * nRadii > 1 << 28) {
        throw UsageError("--size asks for more than 2^28 table entries");
    }
    const bool log = options.Has("--log");
    if (log && (r0 <= 0 || r0 + dr <= 0)) {
        throw UsageError("--log needs radii R0 and R0 + DR above 0");
    }
    // The picture, the two tables and the unwrapped picture.
    const Plan plan = [=](const PictureSize& p) {
        Need need;
        need.bytes = ImageBytes(p.width, p.height, p.channels, 1) +
                     2 * ImageBytes(nAngles, nRadii, 1, 4) +
                     ImageBytes(nAngles, nRadii, p.channels, 1);
        return need;
    };
    return RunBatch(
        "polar", options,
        [=](const Job& job) {
            Bytes source;
            if (!source.LoadImage("%s", job.input.c_str())) {
                return Outcome::Failure(ReadFailure(job.input));
            }
            const CRemapLUT table =
                log ? MakeLogPolarTable(cx, cy, std::log(r0), (r0 + dr) / r0, nRadii, nAngles)
                    : MakePolarTable(cx, cy, r0, dr, nRadii, nAngles);
            if (table.xMap.GetXSize() != nAngles || table.xMap.GetYSize() != nRadii) {
                return Outcome::Failure("cannot make the polar table for " + Quoted(job.input));
            }
            Bytes unwrapped(nAngles, nRadii, source.GetCSize());
            for (int h = 0; h < nRadii; ++h) {
                const float* xs = table.xMap.Pixel(0, h, 0);
                const float* ys = table.yMap.Pixel(0, h, 0);
                unsigned char* to = unwrapped.Pixel(0, h, 0);
                for (int g = 0; g < nAngles; ++g) {
                    Sample(source, xs[g], ys[g], to + g * source.GetCSize());
                }
            }
            return SaveResult(unwrapped, job);
        },
        plan);
}

int Interpolation(const std::string& name) {
    if (name == "nearest") return 0;
    if (name == "linear") return 1;
    if (name == "cubic") return 2;
    throw UsageError("--interp needs nearest, linear or cubic, not " + Quoted(name));
}

int Warp(const std::vector<std::string>& args) {
    const Options options(
        args,
        WithBatchOptions(
            {{"--matrix", true}, {"--inverse", false}, {"--interp", true}, {"--size", true}}));
    if (PrintHelp(options, kWarpHelp)) return kOk;
    if (!options.Has("--matrix")) throw UsageError("needs --matrix \"m00 m01 m02; ...\"");
    double m[9];
    ParseMatrix3x3("--matrix", options.Get("--matrix", ""), m);
    const int interpolation = Interpolation(options.Get("--interp", "linear"));
    int width = 0, height = 0;
    if (options.Has("--size"))
        ParseSize("--size", options.Get("--size", ""), false, &width, &height);
    const bool inverse = options.Has("--inverse");
    CMatrix<float> given(3, 3);
    for (int k = 0; k < 9; ++k) given.rowPtr[k / 3][k % 3] = static_cast<float>(m[k]);
    // The library's inverse is all zeros exactly when the determinant is zero.
    const CMatrix<float> inverted = given.Inverse();
    bool singular = true;
    for (int k = 0; k < 9; ++k) singular = singular && inverted[k / 3][k % 3] == 0.0f;
    if (singular) {
        throw UsageError(
            "--matrix is singular (its determinant is 0): it maps the picture onto "
            "a line or a point");
    }
    // The picture, its grey, the two tables and the warped picture.
    const Plan plan = [=](const PictureSize& p) {
        Need need;
        const long long w = width > 0 ? width : p.width, h = height > 0 ? height : p.height;
        if (ImageBytes(w, h, 1, 4) > kImageLimit) {
            need.refusal = "cannot warp to " + std::to_string(w) + " x " + std::to_string(h) +
                           ": its table of source positions, " + OverImageLimit(w, h, 1, 4);
            return need;
        }
        need.bytes = ImageBytes(p.width, p.height, p.channels, 1) +
                     ImageBytes(p.width, p.height, 1, 1) + 2 * ImageBytes(w, h, 1, 4) +
                     ImageBytes(w, h, 1, 1);
        return need;
    };
    return RunBatch(
        "warp", options,
        [=](const Job& job) {
            Bytes source;
            if (!LoadGrey(job.input, &source)) return Outcome::Failure(ReadFailure(job.input));
            CMatrix<float> matrix(3, 3);
            for (int k = 0; k < 9; ++k) matrix.rowPtr[k / 3][k % 3] = static_cast<float>(m[k]);
            Tmpl2DPoint<int> size;
            size.x = width > 0 ? width : source.GetXSize();
            size.y = height > 0 ? height : source.GetYSize();
            if (ImageBytes(size.x, size.y, 1, 4) > kImageLimit) {
                return Outcome::Failure("cannot warp " + Quoted(job.input) + " to " +
                                        std::to_string(size.x) + " x " + std::to_string(size.y) +
                                        ": its table of source positions, " +
                                        OverImageLimit(size.x, size.y, 1, 4));
            }
            Tmpl2DPoint<float> from, to;
            from.x = static_cast<float>(source.GetXSize() / 2);
            from.y = static_cast<float>(source.GetYSize() / 2);
            to.x = static_cast<float>(size.x / 2);
            to.y = static_cast<float>(size.y / 2);
            const Bytes warped =
                inverse ? TransferImageInv(matrix, source, from, to, size, interpolation)
                        : TransferImage(matrix, source, from, to, size, interpolation);
            if (warped.IsEmpty()) {
                return Outcome::Failure("cannot warp " + Quoted(job.input) +
                                        ": out of memory for " + std::to_string(size.x) + " x " +
                                        std::to_string(size.y));
            }
            return SaveResult(warped, job);
        },
        plan);
}

}  // namespace

std::vector<Command> GeometryCommands() {
    return {
        {"polar", "polar or log-polar unwrap of a disc of a picture", kPolarHelp, Polar},
        {"warp", "warp a picture by a 3 x 3 projective matrix", kWarpHelp, Warp},
    };
}

}  // namespace kivtool
