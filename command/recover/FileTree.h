// What vorrel-recover needs from the file system beyond the platform: walking folders, making the output
// folders, the report file and whether standard output is a terminal. Tests give it fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Stream.h"

namespace vorrel::recover {

enum class EntryKind { kMissing, kFile, kDirectory, kSymlink, kOther };

struct EntryInfo {
    EntryKind kind = EntryKind::kMissing;
    uint64_t size = 0;     ///< for files
    std::string identity;  ///< for folders: the same text for the same folder however it is reached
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
    /// The names in a folder, without "." and "..", in any order; false when it cannot be read.
    [[nodiscard]] virtual bool List(const std::string& folder, std::vector<std::string>& names) = 0;
    /// Makes the folder and its parents as needed; false when that fails or a non-folder is in the way.
    [[nodiscard]] virtual bool MakeFolders(const std::string& folder) = 0;
    /// Opens the report file to append to, creating it; null when it cannot.
    [[nodiscard]] virtual std::unique_ptr<ReportSink> CreateReport(const std::string& path) = 0;
    /// A wordlist, read front to back: the file at path, or standard input for "-". Throws EFOpenError, also
    /// for a folder. A read of a pipe, terminal or device waits in short slices and fails (-1) once stop
    /// says so, whichever thread a signal reached; a file that shrinks while read just ends sooner.
    [[nodiscard]] virtual std::unique_ptr<Stream> OpenWordlist(const std::string& path, std::function<bool()> stop) = 0;
    [[nodiscard]] virtual bool OutputIsTerminal() = 0;
    /// The number of hardware threads, at least 1.
    [[nodiscard]] virtual unsigned Cores() = 0;
};

/// The file system of this build, through the standard library.
[[nodiscard]] std::unique_ptr<FileTree> CreateSystemFileTree();

}  // namespace vorrel::recover
