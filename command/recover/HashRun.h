// vorrel-recover with hash lines: --extract prints each file's line, --hash-file searches lines instead of
// files, so the search can run where the files are not.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "command/platform/FileTree.h"
#include "command/platform/Platform.h"
#include "command/recover/RecoverOptions.h"

namespace vorrel::recover {

/// The most hash lines one file may hold.
inline constexpr std::size_t kMaxHashLines = std::size_t{1} << 20;

/// Empty when --extract, --hash-file and --outfile fit the other options, else the reason (a usage error).
[[nodiscard]] std::string CheckHashOptions(const RecoverOptions& options);

/// Prints the hash line of every file, in order, each opened as the walk found it; a file with a reason in
/// `failures` (same index) failed before (missing, not of the format). Returns 0, or 1 when any file gave no
/// line or a line could not be written (a failed write of standard output fails the run).
[[nodiscard]] int ExtractHashLines(const std::vector<SearchFile>& files, const std::vector<std::string>& failures,
                                   Platform& platform);

/// Reads every line of --hash-file (a malformed one ends the run naming its number, before anything else is
/// read or opened), searches them as files are searched, prints each find under its line, appends
/// "line:passphrase" to --outfile, then "found F of L hash lines". Returns 0 when every line was found, 1 when
/// not, 3 when the start failed, 128 + the signal that stopped it.
[[nodiscard]] int RunHashSearch(const RecoverOptions& options, Platform& platform, FileTree& tree);

}  // namespace vorrel::recover
