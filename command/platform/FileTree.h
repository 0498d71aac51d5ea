// What vorrel-recover needs from the file system beyond the platform: walking folders, opening the files it
// found, making the output folders and outputs, the report file and whether standard output is a terminal.
// Tests give it fakes.
//
// A file found by the walk is reached again through its folder's place (the PATH, then one name per folder
// below it), never through a joined path: a tree may be deeper than the system's path length, and a folder
// or file swapped for a link after the walk must not lead elsewhere.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/platform/PipedCommand.h"
#include "command/platform/Platform.h"
#include "framework/Stream.h"

namespace vorrel::recover {

enum class EntryKind {
    kMissing,
    kFile,
    kDirectory,
    kSymlink,
    kOther,
    kUnknown,  ///< it could not be looked at: EntryInfo::reason says why
};

/// Device and inode: the same for one file whatever name or link reaches it. Zero where the system has none.
struct FileId {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
};

struct EntryInfo {
    EntryKind kind = EntryKind::kMissing;
    uint64_t size = 0;     ///< for files
    std::string identity;  ///< for folders: the same text for the same folder however it is reached
    FileId id{};           ///< for files: what an open must find again
    uint32_t mode = 0777;  ///< permission bits, for files
    std::string reason{};  ///< for kUnknown: the system's words
    /// For kUnknown: what the folder's listing says the entry is, where it says (kUnknown where it does not).
    EntryKind listed = EntryKind::kUnknown;
};

/// A folder: root as given (followed if a link, the user chose it; empty: the current folder), then one
/// name per folder below it, each of which may not be a link unless follow is set.
struct Place {
    std::string root;
    std::vector<std::string> folders;
    bool follow = false;
};

/// How messages show the entry `name` of the folder (name empty: the folder itself).
[[nodiscard]] inline std::string PlacePath(const Place& place, const std::string& name) {
    std::string path = place.root;
    const auto add = [&path](const std::string& part) {
        if (!path.empty() && path.back() != '/') path += '/';
        path += part;
    };
    for (const std::string& folder : place.folders) add(folder);
    if (!name.empty()) add(name);
    return path;
}

/// A folder's entries, each looked at (a link followed when the place follows links).
struct FolderContents {
    std::string identity;  ///< the folder's own, as EntryInfo::identity
    std::vector<std::pair<std::string, EntryInfo>> entries;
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
    /// The entries of a folder, without "." and "..", in any order; false with the reason when the folder
    /// cannot be reached or read. An entry that cannot be looked at is kUnknown, with its reason.
    [[nodiscard]] virtual bool ReadFolder(const Place& folder, FolderContents& contents, std::string& reason) = 0;
    /// Opens a file found before for reading, without waiting (a FIFO never blocks the run): refuses with
    /// EFOpenError (shown as `shown`) anything but a regular file with the id the walk saw (a zero id: any),
    /// and a link at name unless follow.
    [[nodiscard]] virtual std::unique_ptr<Stream> OpenInput(const Place& folder, const std::string& name, bool follow,
                                                            const FileId& expected, const std::string& shown) = 0;
    /// Makes the folder, its root and each folder below as needed (a link among those below is refused
    /// unless the place follows links); false with the reason when that fails or a non-folder is in the way.
    [[nodiscard]] virtual bool MakeFolders(const Place& folder, std::string& reason) = 0;
    /// Something is at the output name (a link to nothing too).
    [[nodiscard]] virtual bool OutputExists(const Place& folder, const std::string& name) = 0;
    /// The output `name` in the folder, as the platform's CreateOutput (replace) or CreateNewOutput does it,
    /// except that a FIFO or a device of that name is refused (in a tree it may be anyone's, and a reader
    /// of it would get the plaintext), a link at name is refused unless follow, and the final permission
    /// bits are at most `mode`. Throws EFCreateError.
    [[nodiscard]] virtual std::unique_ptr<OutputFile> CreateOutput(const Place& folder, const std::string& name,
                                                                   const std::string& shown, bool replace, bool follow,
                                                                   uint32_t mode) = 0;
    /// Opens the report file to append to, creating it; null when it cannot.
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
    /// The number of hardware threads, at least 1.
    [[nodiscard]] virtual unsigned Cores() = 0;
    /// Why StartCommand cannot run the program (not found, say); empty when it can.
    [[nodiscard]] virtual std::string CannotRun(const std::string& /*program*/) {
        return "running commands is not available here";
    }
    /// argv run with no shell, its standard input a pipe from this process (see PipedCommand), its output
    /// and error this process's, nothing else of this process open in it. Throws ECommandError.
    [[nodiscard]] virtual std::unique_ptr<PipedCommand> StartCommand(const std::vector<std::string>& /*argv*/) {
        throw ECommandError("running commands is not available here");
    }
};

/// The file system of this build: on POSIX folders are reached by descriptor, one name at a time.
[[nodiscard]] std::unique_ptr<FileTree> CreateSystemFileTree();

}  // namespace vorrel::recover
