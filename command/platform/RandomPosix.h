// The operating system's random source on POSIX.
#pragma once

#include <cstdint>
#include <span>

namespace vorrel {

/// getrandom, or /dev/urandom where the kernel lacks it; throws ERandomError when neither gives bytes.
void PosixRandomBytes(std::span<uint8_t> buffer);

}  // namespace vorrel
