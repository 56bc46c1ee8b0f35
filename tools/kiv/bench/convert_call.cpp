// What 'kiv convert IN OUT' costs inside the library: the load and the save, timed in one
// process. Usage: kiv_convert_call RUNS IN OUT; prints the median and the fastest run in ms.
#include <kiv/image.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4 || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: kiv_convert_call RUNS IN OUT\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        CKivImgBase image(eIpl8u);
        if (!image.LoadImage("%s", argv[2]) || !image.SaveImage("%s", argv[3])) {
            std::fprintf(stderr, "kiv_convert_call: cannot convert %s to %s\n", argv[2], argv[3]);
            return 1;
        }
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.2f %.2f\n", ms[ms.size() / 2], ms[0]);
    return 0;
}
