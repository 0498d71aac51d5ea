// The kernels' shared building blocks: loop unrolling and running a lane-templated block function over a
// run of blocks. Internal to the library's own sources; not installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace vorrel {

// Asks for a fully unrolled round loop, so per-round choices fold into constants.
#if defined(__GNUC__)
#define VORREL_UNROLL _Pragma("GCC unroll 16")
#else
#define VORREL_UNROLL
#endif

/// Ends a round of a lane in WebAssembly: clang's WebAssembly backend nests each lane's whole chain of rounds
/// into one expression, so the lanes run one after another and every table lookup waits on the one before;
/// an empty asm on each lane value pins every round's results in place and keeps the lanes side by side, as
/// the source interleaves them (the module is linked at -O2 so that Binaryen keeps them so). Natively it is
/// nothing (there the lanes stay interleaved).
template <typename T>
inline void PinLane([[maybe_unused]] T& value) noexcept {
#if defined(__EMSCRIPTEN__)
    asm volatile("" : "+r"(value));
#endif
}

/// PinLane on every lane of each array.
template <typename... Arrays>
inline void LaneBarrier(Arrays&... lanes) noexcept {
    (
        [](auto& values) {
            for (auto& value : values) PinLane(value);
        }(lanes),
        ...);
}

/// Runs an algorithm's lane-templated block function over `blocks` blocks of Bytes each: Lanes at a time,
/// then one at a time. The kernel takes (std::integral_constant<std::size_t, N>, in, out).
template <std::size_t Lanes, std::size_t Bytes, typename Kernel>
inline void RunInLanes(const uint8_t* in, uint8_t* out, std::size_t blocks, Kernel kernel) {
    std::size_t i = 0;
    for (; i + Lanes <= blocks; i += Lanes)
        kernel(std::integral_constant<std::size_t, Lanes>{}, in + i * Bytes, out + i * Bytes);
    for (; i < blocks; ++i) kernel(std::integral_constant<std::size_t, 1>{}, in + i * Bytes, out + i * Bytes);
}

}  // namespace vorrel
