// The load and save members that take a file's name itself rather than a format: the name
// goes through the format route as the one argument of "%s", so the same 259-character limit
// holds.
#include <kiv/image.h>

#include <string>

namespace {

// A zero byte would cut the name short, naming another file.
bool Whole(const std::string& name) { return name.find('\0') == std::string::npos; }

}  // namespace

bool CKivImgBase::LoadImage(const std::string& fileName) {
    return Whole(fileName) && LoadImage("%s", fileName.c_str());
}

bool CKivImgBase::SaveImage(const std::string& fileName) const {
    return Whole(fileName) && SaveImage("%s", fileName.c_str());
}

bool CKivImgBase::LoadRawFile(int width, int height, int channels, const std::string& fileName) {
    return Whole(fileName) && LoadRawFile(width, height, channels, "%s", fileName.c_str());
}

bool CKivImgBase::SaveRawFile(const std::string& fileName) const {
    return Whole(fileName) && SaveRawFile("%s", fileName.c_str());
}

bool CKivImgBase::LoadBinary(const std::string& fileName) {
    return Whole(fileName) && LoadBinary("%s", fileName.c_str());
}

bool CKivImgBase::SaveBinary(const std::string& fileName) const {
    return Whole(fileName) && SaveBinary("%s", fileName.c_str());
}

bool CKivImgBase::SaveToText(const std::string& fileName) const {
    return Whole(fileName) && SaveToText("%s", fileName.c_str());
}

bool CKivImgBase::LoadFromText(const std::string& fileName) {
    return Whole(fileName) && LoadFromText("%s", fileName.c_str());
}
