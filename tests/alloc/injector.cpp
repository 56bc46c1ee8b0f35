// The allocation-failure injector: the program is linked with malloc, calloc and realloc
// wrapped, and replaces the global operator new, so that every allocation of the library's
// objects (and of the standard library and OpenCV through operator new) passes through here.
#include "injector.h"

#include <atomic>
#include <cstdlib>
#include <new>

extern "C" void* __real_malloc(size_t size);
extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void* __real_realloc(void* block, size_t size);

namespace {

// Atomic: the parallel operations allocate on the pool's threads too.
std::atomic<long> g_failAt{0};  // 0: nothing fails
std::atomic<long> g_count{0};
std::atomic<bool> g_injected{false};
std::atomic<size_t> g_largest{0};
std::atomic<size_t> g_total{0};

bool FailThis(size_t size) {
    const long failAt = g_failAt.load();
    if (failAt == 0) return false;
    size_t largest = g_largest.load();
    while (size > largest && !g_largest.compare_exchange_weak(largest, size)) {
    }
    g_total += size;
    if (++g_count != failAt) return false;
    g_injected = true;
    return true;
}

}  // namespace

extern "C" void* __wrap_malloc(size_t size) {
    return FailThis(size) ? nullptr : __real_malloc(size);
}

extern "C" void* __wrap_calloc(size_t count, size_t size) {
    return FailThis(count * size) ? nullptr : __real_calloc(count, size);
}

extern "C" void* __wrap_realloc(void* block, size_t size) {
    return FailThis(size) ? nullptr : __real_realloc(block, size);
}

void* operator new(size_t size) {
    if (FailThis(size)) throw std::bad_alloc();
    void* p = __real_malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return operator new(size, std::nothrow);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace alloc_test {

void Arm(long n) {
    g_count = 0;
    g_injected = false;
    g_largest = 0;
    g_total = 0;
    g_failAt = n;
}

bool Disarm() {
    g_failAt = 0;
    return g_injected;
}

long Count() { return g_count; }
size_t Largest() { return g_largest; }
size_t Total() { return g_total; }

}  // namespace alloc_test
