// vorrel-recover's run: arguments to exit code, over the abstract platform and file tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command/platform/FileTree.h"
#include "command/platform/Platform.h"

namespace vorrel::recover {

inline constexpr int kRecoverOk = 0;          ///< every file recovered or skipped
inline constexpr int kRecoverIncomplete = 1;  ///< some files ambiguous, matched by no passphrase or failed
inline constexpr int kRecoverUsage = 2;
inline constexpr int kRecoverFailedStart = 3;  ///< nothing was tried: no passphrase, report or output folder

/// FNV-1a (64-bit) of the path's bytes; a file belongs to shard hash % N + 1 of N.
[[nodiscard]] uint64_t PathHash(const std::string& path) noexcept;

/// The whole command, args without the program name. 128 + n when signal n ended it.
[[nodiscard]] int RunRecoverCommand(const std::vector<std::string>& args, Platform& platform, FileTree& tree);

}  // namespace vorrel::recover
