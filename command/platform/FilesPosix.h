// Files on POSIX.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "command/platform/Platform.h"

namespace vorrel {

[[nodiscard]] bool PosixFileExists(const std::string& path);
/// The device and inode of what the path names, links followed; false when nothing is there.
[[nodiscard]] bool PosixFileIdentity(const std::string& path, uint64_t& device, uint64_t& inode);
[[nodiscard]] bool PosixRegularFileExists(const std::string& path);
[[nodiscard]] std::string PosixWhyNoFile(const std::string& path);
[[nodiscard]] std::unique_ptr<Stream> PosixOpenInput(const std::string& path);
[[nodiscard]] std::unique_ptr<OutputFile> PosixCreateOutput(const std::string& path);
[[nodiscard]] std::unique_ptr<OutputFile> PosixCreateNewOutput(const std::string& path);
/// Descriptor 1 as a stream written straight through; throws EFCreateError (kStandardOutputName) when it is
/// a file this process reads.
[[nodiscard]] std::unique_ptr<Stream> PosixStandardOutputStream();
/// A file found before, opened by name in its folder without waiting (a FIFO does not block): refused
/// (EFOpenError as shown) when it is not a regular file, not the file expected (where known), or, unless
/// follow, a symbolic link.
struct FoundFile {
    bool known = false;
    uint64_t device = 0;
    uint64_t inode = 0;
};
[[nodiscard]] std::unique_ptr<Stream> PosixOpenFoundInput(int dir_fd, const std::string& name, bool follow,
                                                          const FoundFile& expected, const std::string& shown);
/// The output `name` in the folder (AT_FDCWD: name is a path), as PosixCreateOutput (may_replace) or
/// PosixCreateNewOutput, except that a FIFO or a device of the name is refused rather than written into, a
/// symbolic link at the name is refused unless follow, and the final permission bits are at most mode.
[[nodiscard]] std::unique_ptr<OutputFile> PosixCreateOutputAt(int dir_fd, const std::string& name,
                                                              const std::string& shown, bool may_replace, bool follow,
                                                              mode_t mode);
/// Either of the two, with the named temporary file that file systems without unnamed ones get.
[[nodiscard]] std::unique_ptr<OutputFile> PosixCreateOutputNamed(const std::string& path, bool may_replace);

}  // namespace vorrel
