// The x86 CPUID instruction for the run-time choice of instruction-set paths (x86 builds only).
#pragma once

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define VORREL_CPUID_X86 1
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#else
#include <cpuid.h>
#endif

namespace vorrel::detail {

/// EAX, EBX, ECX, EDX of CPUID leaf `leaf`, sub-leaf `sub`.
inline void Cpuid(unsigned leaf, unsigned sub, unsigned regs[4]) noexcept {
#if defined(_MSC_VER) && !defined(__clang__)
    int r[4];
    __cpuidex(r, static_cast<int>(leaf), static_cast<int>(sub));
    for (int i = 0; i < 4; ++i) regs[i] = static_cast<unsigned>(r[i]);
#else
    __cpuid_count(leaf, sub, regs[0], regs[1], regs[2], regs[3]);
#endif
}

}  // namespace vorrel::detail
#endif
