// The element type of a depth code, as a call: operations that run one template per element
// type choose it here instead of writing out the switch.
#ifndef KIV_SRC_CORE_DEPTH_VISIT_H
#define KIV_SRC_CORE_DEPTH_VISIT_H

#include <cstdint>

#include "core/core_internal.h"

// Stands for the element type T in a call.
template <typename T>
struct tKivElement {
    typedef T type;
};

// Calls f(tKivElement<T>()) with T the element type of the depth code and returns its result;
// for a code outside the table f is not called and the result is a value-initialised one.
// f is typically a generic lambda: [&](auto e) { using T = typename decltype(e)::type; ... }.
template <typename F>
auto kivVisitDepth(int depth, F&& f) -> decltype(f(tKivElement<uint8_t>())) {
    switch (depth) {
        case KIV_DEPTH_8U:
            return f(tKivElement<uint8_t>());
        case KIV_DEPTH_8S:
            return f(tKivElement<int8_t>());
        case KIV_DEPTH_16U:
            return f(tKivElement<uint16_t>());
        case KIV_DEPTH_16S:
            return f(tKivElement<int16_t>());
        case KIV_DEPTH_32S:
            return f(tKivElement<int32_t>());
        case KIV_DEPTH_32F:
            return f(tKivElement<float>());
        default:
            return decltype(f(tKivElement<uint8_t>()))();
    }
}

// The same for the element type of an image object (packed types included).
template <typename F>
auto kivVisitType(eIplBase_Type type, F&& f) -> decltype(f(tKivElement<uint8_t>())) {
    return kivVisitDepth(kivTypeDepth(type), f);
}

#endif  // KIV_SRC_CORE_DEPTH_VISIT_H
