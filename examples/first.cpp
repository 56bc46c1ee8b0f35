// The first program: loads a picture, takes its grey and saves it in the format the output's
// extension names. Usage: kiv_first IN OUT   (for instance photo.jpg grey.bmp)
#include <kiv/kiv.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: first IN OUT\n");
        return 2;
    }
    CKivImg8u picture;
    if (!picture.LoadImage(std::string(argv[1]))) {  // std::string: the name as it stands
        std::fprintf(stderr, "%s\n", kivLastErrorMessage());  // the file and the cause
        return 1;
    }
    const CKivImg8u grey = picture.GetCSize() == 3 ? ColorToGray(picture) : picture;
    if (!grey.SaveImage(std::string(argv[2]))) {
        std::fprintf(stderr, "%s\n", kivLastErrorMessage());
        return 1;
    }
    std::printf("%s: %d x %d, grey\n", argv[2], grey.GetXSize(), grey.GetYSize());
    return 0;
}
