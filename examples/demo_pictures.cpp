// The demo's pictures, drawn pixel by pixel: a colour test card (JPEG), a field of discs
// (bitmap) and a grating (JPEG). Usage: kiv_demo_pictures [folder [WxH]]   (default: out,
// and a 320 x 240 test card)
#include <kiv/kiv.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

typedef CKivImgTempl<unsigned char, 8> Bytes;

const double kPi = 3.14159265358979323846;

unsigned char Clamp(double v) {
    return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5);
}

// Colour bars over a grey ramp, a ring with a cross, a checkerboard, and a sweep of finer and
// finer bars; blue, green, red.
Bytes TestCard(int width, int height) {
    static const unsigned char bars[8][3] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0},
                                             {0, 255, 0},     {255, 0, 255}, {0, 0, 255},
                                             {255, 0, 0},     {0, 0, 0}};
    Bytes card(width, height, 3);
    const double cx = width / 2.0, cy = height / 2.0, ring = height * 0.3;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double bgr[3];
            if (y < height / 3) {
                const unsigned char* bar = bars[x * 8 / width];
                for (int c = 0; c < 3; ++c) bgr[c] = bar[c];
            } else if (y < height * 2 / 3) {
                bgr[0] = bgr[1] = bgr[2] = 255.0 * x / (width - 1);
            } else if (x < width / 2) {
                const int cell = height / 12 > 0 ? height / 12 : 1;
                bgr[0] = bgr[1] = bgr[2] = ((x / cell + y / cell) % 2) * 255.0;
            } else {
                // Bars from 16 pixels wide at the left to 2 at the right.
                const double t = (x - width / 2) / (width / 2.0);
                const double period = 32.0 * std::pow(2.0, -3.0 * t);
                bgr[0] = bgr[1] = bgr[2] = 127.5 + 127.5 * std::cos(2 * kPi * x / period);
            }
            const double r = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
            if (std::fabs(r - ring) < 2.0 ||
                (r < ring && (std::fabs(x - cx) < 1.0 || std::fabs(y - cy) < 1.0))) {
                bgr[0] = bgr[1] = 0;
                bgr[2] = 255;
            }
            for (int c = 0; c < 3; ++c) *card.Pixel(x, y, c) = Clamp(bgr[c]);
        }
    }
    return card;
}

// White discs of several sizes on black, in a loose grid.
Bytes Discs(int size) {
    Bytes field(size, size, 1);
    const int n = 4;
    const double cell = size / static_cast<double>(n);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int gx = static_cast<int>(x / cell), gy = static_cast<int>(y / cell);
            const double cx = (gx + 0.5) * cell + ((gy % 2) ? cell * 0.15 : -cell * 0.1);
            const double cy = (gy + 0.5) * cell;
            const double radius = cell * (0.18 + 0.06 * ((gx * 3 + gy * 5) % 5));
            const double dx = x - cx, dy = y - cy;
            if (dx * dx + dy * dy <= radius * radius) *field.Pixel(x, y, 0) = 255;
        }
    }
    return field;
}

// A sinusoidal grating of period 12 pixels at 30 degrees under a round window.
Bytes Grating(int size) {
    Bytes grating(size, size, 1);
    const double angle = kPi / 6, period = 12.0, c = size / 2.0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double along = x * std::cos(angle) + y * std::sin(angle);
            const double r = std::sqrt((x - c) * (x - c) + (y - c) * (y - c)) / c;
            const double window = r < 1 ? 0.5 + 0.5 * std::cos(kPi * r) : 0;
            *grating.Pixel(x, y, 0) =
                Clamp(127.5 + 127.5 * window * std::cos(2 * kPi * along / period));
        }
    }
    return grating;
}

bool Save(const Bytes& picture, const std::string& path, const char* what) {
    if (!picture.SaveImage("%s", path.c_str())) {
        std::fprintf(stderr, "kiv_demo_pictures: cannot save %s\n", path.c_str());
        return false;
    }
    std::printf("%-24s %s, %d x %d\n", path.c_str(), what, picture.GetXSize(), picture.GetYSize());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "out";
    int width = 320, height = 240;
    if (argc > 2 &&
        (std::sscanf(argv[2], "%dx%d", &width, &height) != 2 || width < 16 || height < 16)) {
        std::fprintf(stderr, "usage: kiv_demo_pictures [folder [WxH]]\n");
        return 2;
    }
    bool ok = Save(TestCard(width, height), folder + "/testcard.jpg", "colour test card");
    ok = Save(Discs(256), folder + "/discs.bmp", "field of discs") && ok;
    ok = Save(Grating(256), folder + "/grating.jpg", "grating") && ok;
    return ok ? 0 : 1;
}
