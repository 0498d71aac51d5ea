// The kernels' shared building blocks: loop unrolling, lane values and running a lane-templated block function
// over a run of blocks. Internal to the library's own sources; not installed.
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

/// The lane values of a table-lookup kernel: locals natively, memory in WebAssembly. V8 keeps a module's
/// memory accesses in their order but places arithmetic next to its first use, so with the values in locals a
/// lane's looked-up words wait, live, for that lane's next round while the other lanes do their lookups, and
/// spill. Storing each new value as soon as it is made (Set) pins its arithmetic in place, and reading the
/// table indices back as bytes (Byte, forwarded from that store) saves the shifts and masks. Wiped at the end
/// in WebAssembly, where it is memory the next caller may not overwrite.
template <typename T, std::size_t N>
class LaneValues {
public:
    // cppcheck-suppress uninitMemberVar ; every kernel sets a lane before it reads it
    LaneValues() = default;
    LaneValues(const LaneValues&) = delete;
    LaneValues& operator=(const LaneValues&) = delete;
#if defined(__EMSCRIPTEN__)
    ~LaneValues() {
        for (auto& value : values_) value = 0;
    }
#endif

    T operator[](std::size_t lane) const noexcept { return values_[lane]; }
    void Set(std::size_t lane, T value) noexcept { values_[lane] = value; }
    /// Byte `byte` of a lane's value, 0 the least significant (WebAssembly is little-endian).
    std::size_t Byte(std::size_t lane, std::size_t byte) const noexcept {
#if defined(__EMSCRIPTEN__)
        return reinterpret_cast<const volatile uint8_t*>(&values_[lane])[byte];
#else
        return static_cast<std::size_t>((values_[lane] >> (8 * byte)) & 0xFF);
#endif
    }

private:
#if defined(__EMSCRIPTEN__)
    volatile T values_[N];
#else
    T values_[N];
#endif
};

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
