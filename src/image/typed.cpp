// The typed images the library uses, instantiated once here.
#include <kiv/image.h>

template class CKivImgTempl<unsigned char, 8>;
template class CKivImgTempl<int, -2147483616>;
template class CKivImgTempl<float, 32>;
