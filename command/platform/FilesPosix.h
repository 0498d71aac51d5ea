// Files on POSIX.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "command/platform/Platform.h"

namespace vorrel {

[[nodiscard]] bool PosixFileExists(const std::string& path);
/// The device and inode of what the path names, links followed; false when nothing is there.
[[nodiscard]] bool PosixFileIdentity(const std::string& path, uint64_t& device, uint64_t& inode);
[[nodiscard]] std::string PosixWhyNoFile(const std::string& path);
[[nodiscard]] std::unique_ptr<Stream> PosixOpenInput(const std::string& path);
[[nodiscard]] std::unique_ptr<OutputFile> PosixCreateOutput(const std::string& path);
[[nodiscard]] std::unique_ptr<OutputFile> PosixCreateNewOutput(const std::string& path);
/// Either of the two, with the named temporary file that file systems without unnamed ones get.
[[nodiscard]] std::unique_ptr<OutputFile> PosixCreateOutputNamed(const std::string& path, bool may_replace);

}  // namespace vorrel
