// std::atomic_ref for the stand-in devices in the wasm test build: the C++
// library of Debian's emscripten (libc++ 14) does not have it yet, and the
// stand-in ADC reads and writes its register page through it. Load and
// store are all the stand-ins use. Force-included into that build only.
#pragma once

#include <atomic>

#if !defined(__cpp_lib_atomic_ref)
namespace std {
template <typename T> struct atomic_ref {
    explicit atomic_ref(T &value) : p(&value) {}
    T load(memory_order order = memory_order_seq_cst) const { return __atomic_load_n(p, static_cast<int>(order)); }
    void store(T value, memory_order order = memory_order_seq_cst) const {
        __atomic_store_n(p, value, static_cast<int>(order));
    }
    T *p;
};
} // namespace std
#endif
