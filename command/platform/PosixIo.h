// Small POSIX I/O pieces shared by the console, the message box and the files.
#pragma once

#include <cstddef>

namespace vorrel {

/// Writes all n bytes, retrying EINTR unless a termination signal is pending; returns the count written.
[[nodiscard]] std::size_t WriteAll(int fd, const void* data, std::size_t n) noexcept;

}  // namespace vorrel
