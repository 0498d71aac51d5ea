// Files on POSIX.
#pragma once

#include <memory>
#include <string>

#include "command/platform/Platform.h"

namespace vorrel {

[[nodiscard]] bool PosixFileExists(const std::string& path);
[[nodiscard]] bool PosixRegularFileExists(const std::string& path);
[[nodiscard]] std::string PosixWhyNoFile(const std::string& path);
[[nodiscard]] std::unique_ptr<Stream> PosixOpenInput(const std::string& path);
[[nodiscard]] std::unique_ptr<OutputFile> PosixCreateOutput(const std::string& path);
[[nodiscard]] std::unique_ptr<OutputFile> PosixCreateNewOutput(const std::string& path);
/// Either of the two, with the named temporary file that file systems without unnamed ones get.
[[nodiscard]] std::unique_ptr<OutputFile> PosixCreateOutputNamed(const std::string& path, bool may_replace);

}  // namespace vorrel
