// Files on POSIX.
#pragma once

#include <memory>
#include <string>

#include "command/platform/Platform.h"

namespace vorrel {

[[nodiscard]] bool PosixFileExists(const std::string& path);
// Throws EFOpenError when the path cannot be opened; Size() of the stream is 0 for anything but a
// regular file.
[[nodiscard]] std::unique_ptr<Stream> PosixOpenInput(const std::string& path);
[[nodiscard]] std::unique_ptr<OutputFile> PosixCreateOutput(const std::string& path);
[[nodiscard]] std::unique_ptr<OutputFile> PosixCreateNewOutput(const std::string& path);

}  // namespace vorrel
