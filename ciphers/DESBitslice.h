// DES and Triple DES on up to 512 blocks at once, bit-sliced across AVX-512 registers, chosen at run time
// where the CPU and OS support AVX-512F (in WebAssembly built with SIMD: 128 blocks on its vectors, always);
// the table path stays the default elsewhere and for short runs.
#pragma once

namespace vorrel::detail::des_bitslice {

/// The CPU has AVX-512F and the OS saves its registers (always false off x86 and on Windows builds); always
/// true in WebAssembly compiled with SIMD.
[[nodiscard]] bool Supported() noexcept;
/// Supported and not switched off.
[[nodiscard]] bool Enabled() noexcept;
/// Switches the bit-sliced path off (false) or on again, process wide; for tests and benchmarks.
void EnableForTesting(bool on) noexcept;

}  // namespace vorrel::detail::des_bitslice
