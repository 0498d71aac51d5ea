// What vorrel-recover needs from the file system beyond the platform: walking folders, making the output
// folders, the report file and whether standard output is a terminal. Tests give it fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Stream.h"

namespace vorrel::recover {

enum class EntryKind { kMissing, kFile, kDirectory, kSymlink, kOther };

struct EntryInfo {
    EntryKind kind = EntryKind::kMissing;
    uint64_t size = 0;     ///< for files
    std::string identity;  ///< for folders: the same text for the same folder however it is reached
};

/// A file by its device and inode (on Windows its volume and file index): the same through every name.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

/// A line sink written through at once, so what was written survives the process.
class ReportSink {
public:
    virtual ~ReportSink() = default;
    /// False when the write failed.
    [[nodiscard]] virtual bool WriteLine(const std::string& line) = 0;
};

class FileTree {
public:
    virtual ~FileTree() = default;
    /// What the path names; a symbolic link is followed only when asked (a dangling one is then kMissing).
    [[nodiscard]] virtual EntryInfo Inspect(const std::string& path, bool follow_links) = 0;
    /// The identity of what the path names, links followed; none when nothing is there.
    [[nodiscard]] virtual std::optional<FileIdentity> Identify(const std::string& path) = 0;
    /// The names in a folder, without "." and "..", in any order; false when it cannot be read.
    [[nodiscard]] virtual bool List(const std::string& folder, std::vector<std::string>& names) = 0;
    /// Makes the folder and its parents as needed; false when that fails or a non-folder is in the way.
    [[nodiscard]] virtual bool MakeFolders(const std::string& folder) = 0;
    /// Creates or truncates the report file; null when it cannot.
    [[nodiscard]] virtual std::unique_ptr<ReportSink> CreateReport(const std::string& path) = 0;
    /// The outfile of found passphrases: lines appended, each in one write, to a regular file of this user that
    /// nobody else may read or write (created with mode 0600). Null, with the reason, for a symbolic link, a
    /// device, a FIFO or any other non-regular file, another user's file or one with group or other permissions.
    [[nodiscard]] virtual std::unique_ptr<ReportSink> OpenOutfile(const std::string& path, std::string& reason) = 0;
    /// A wordlist, read front to back: the file at path, or standard input for "-". Throws EFOpenError, also
    /// for a folder. A read of a pipe, terminal or device waits in short slices and fails (-1) once stop
    /// says so, whichever thread a signal reached; a file that shrinks while read just ends sooner.
    [[nodiscard]] virtual std::unique_ptr<Stream> OpenWordlist(const std::string& path, std::function<bool()> stop) = 0;
    [[nodiscard]] virtual bool OutputIsTerminal() = 0;
    /// Writes to standard output, for results that are the run's product (hash lines): false when the write
    /// failed (a closed descriptor, a full disk, a pipe whose reader has gone).
    [[nodiscard]] virtual bool WriteResult(std::string_view text) = 0;
    /// The number of hardware threads, at least 1.
    [[nodiscard]] virtual unsigned Cores() = 0;
};

/// The file system of this build, through the standard library.
[[nodiscard]] std::unique_ptr<FileTree> CreateSystemFileTree();

}  // namespace vorrel::recover
