#pragma once

// Force-included into every file of the WebAssembly build (see the top-level
// CMakeLists.txt). Debian's emscripten 3.1.6 ships libc++ 13, which lacks
// C++20's std::bit_cast; its clang has the builtin that later versions of
// libc++ implement it with. Without that libc++ (every other build) this
// header is empty.

#include <version>

#if defined(__EMSCRIPTEN__) && defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
#include <bit>

namespace std {

// __builtin_bit_cast checks the sizes and that both types are trivially copyable.
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}

}  // namespace std
#endif
