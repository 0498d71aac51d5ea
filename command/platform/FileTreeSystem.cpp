// The system file tree. On POSIX a folder is reached by descriptors, one name at a time from its place's
// root (openat, fdopendir, fstatat), so depth is no limit and a link put in a folder's place after the walk
// is not followed; elsewhere through std::filesystem by joined paths. Paths are the bytes the user gave,
// never re-encoded.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

#include "command/platform/FileTree.h"
#include "command/platform/Platform.h"
#include "framework/SecureMemory.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "command/platform/PlatformWindows.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "command/platform/FilesPosix.h"
#include "command/platform/PipedCommandPosix.h"
#endif

namespace vorrel::recover {

namespace {

namespace fs = std::filesystem;

// The report's or the outfile's descriptor, opened for appending: each line goes out in one write, so that
// several runs appending to one local file never mix their lines, and a run ended by a signal or a crash
// leaves every line written before. The outfile's lines are also flushed to the disk (sync).
class AppendedLines final : public ReportSink {
public:
    AppendedLines(int fd, bool sync) : fd_(fd), sync_(sync) {}
    ~AppendedLines() override {
#ifdef _WIN32
        (void)_close(fd_);
#else
        (void)close(fd_);
#endif
    }
    AppendedLines(const AppendedLines&) = delete;
    AppendedLines& operator=(const AppendedLines&) = delete;
    bool WriteLine(const std::string& line) override {
        std::string bytes;
        bytes.reserve(line.size() + 1);  // never regrown: the lines hold passphrases, wiped below
        bytes = line;
        bytes += '\n';
        std::size_t done = 0;
        while (done < bytes.size()) {
#ifdef _WIN32
            const int n = _write(fd_, bytes.data() + done, static_cast<unsigned>(bytes.size() - done));
#else
            const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
#endif
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        SecureWipe(bytes.data(), bytes.size());
#ifndef _WIN32
        if (sync_ && done == bytes.size() && fsync(fd_) != 0 && errno != EINVAL) return false;
#endif
        return done == bytes.size();
    }

private:
    int fd_;
    bool sync_;
};

// A wordlist's descriptor; standard input's is left open.
class WordlistInput final : public Stream {
public:
    WordlistInput(int fd, bool owned, int64_t size, std::function<bool()> stop)
        : fd_(fd), owned_(owned), size_(size), stop_(std::move(stop)) {}
    ~WordlistInput() override {
#ifdef _WIN32
        if (owned_) (void)_close(fd_);
#else
        if (owned_) (void)close(fd_);
#endif
    }
    WordlistInput(const WordlistInput&) = delete;
    WordlistInput& operator=(const WordlistInput&) = delete;

    std::ptrdiff_t Read(uint8_t* buffer, std::size_t n) override {
#ifdef _WIN32
        return _read(fd_, buffer, static_cast<unsigned>(std::min<std::size_t>(n, std::size_t{1} << 30)));
#else
        for (;;) {
            if (size_ == 0) {
                // Not a regular file: a read may wait for ever, and the signal may have reached another thread.
                pollfd ready{fd_, POLLIN, 0};
                const int got = poll(&ready, 1, 100);
                if (got < 0 && errno != EINTR) return -1;
                if (got <= 0) {
                    if (stop_ && stop_()) return -1;
                    continue;
                }
            }
            const ssize_t got = read(fd_, buffer, n);
            if (got >= 0) return got;
            if (errno != EINTR || (stop_ && stop_())) return -1;
        }
#endif
    }
    std::size_t Write(const uint8_t*, std::size_t) override { return 0; }
    int64_t Size() const override { return size_; }

private:
    int fd_;
    bool owned_;
    int64_t size_;  // 0 when not a regular file
    std::function<bool()> stop_;
};

#ifndef _WIN32

std::string IdentityOf(const struct stat& info) {
    return std::to_string(static_cast<uint64_t>(info.st_dev)) + ":" +
           std::to_string(static_cast<uint64_t>(info.st_ino));
}

EntryInfo FromStat(const struct stat& info) {
    EntryInfo entry;
    if (S_ISREG(info.st_mode)) {
        entry.kind = EntryKind::kFile;
        entry.size = static_cast<uint64_t>(info.st_size);
        entry.id = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
        entry.mode = static_cast<uint32_t>(info.st_mode & 0777);
    } else if (S_ISDIR(info.st_mode)) {
        entry.kind = EntryKind::kDirectory;
        entry.identity = IdentityOf(info);
    } else {
        entry.kind = S_ISLNK(info.st_mode) ? EntryKind::kSymlink : EntryKind::kOther;
    }
    return entry;
}

// What name in the folder at is; kMissing when it is gone (or a followed link leads nowhere), kUnknown with
// the system's reason when it cannot be looked at (a folder that may be listed but not entered).
EntryInfo InspectAt(int at, const char* name, bool follow) {
    struct stat info {};
    int flags = AT_SYMLINK_NOFOLLOW;
    for (;;) {
        if (fstatat(at, name, &info, flags) != 0) {
            EntryInfo entry;
            if (errno != ENOENT) {
                entry.kind = EntryKind::kUnknown;
                entry.reason = SystemReason(errno);
            }
            return entry;
        }
        if (!follow || !S_ISLNK(info.st_mode) || flags == 0) return FromStat(info);
        flags = 0;
    }
}

EntryKind FromListing(unsigned char type) {
    switch (type) {
        case DT_REG: return EntryKind::kFile;
        case DT_DIR: return EntryKind::kDirectory;
        case DT_LNK: return EntryKind::kSymlink;
        case DT_UNKNOWN: return EntryKind::kUnknown;
        default: return EntryKind::kOther;
    }
}

class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) (void)close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    [[nodiscard]] int Get() const noexcept { return fd_; }

private:
    int fd_;
};

// A folder below at; one that may be entered but not listed is opened for the *at calls alone, unless it is
// to be listed.
int OpenFolderAt(int at, const char* name, bool follow, bool listed) {
    const int flags = O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
    const int fd = openat(at, name, O_RDONLY | flags);
#if defined(O_PATH)
    if (fd < 0 && errno == EACCES && !listed) return openat(at, name, O_PATH | flags);
#else
    (void)listed;
#endif
    return fd;
}

// The place's folder, one name at a time; -1 with the reason when it cannot be reached.
int OpenPlace(const Place& place, bool listed, std::string& reason) {
    const bool root_is_last = place.folders.empty();
    int fd = OpenFolderAt(AT_FDCWD, place.root.empty() ? "." : place.root.c_str(), true, listed && root_is_last);
    if (fd < 0) {
        reason = SystemReason(errno);
        return -1;
    }
    for (std::size_t i = 0; i < place.folders.size(); ++i) {
        const bool last = i + 1 == place.folders.size();
        const int next = OpenFolderAt(fd, place.folders[i].c_str(), place.follow, listed && last);
        const int error = errno;
        struct stat info {};
        // O_NOFOLLOW with O_DIRECTORY refuses a link as ELOOP or ENOTDIR, as the system has it.
        const bool link = next < 0 && !place.follow && (error == ELOOP || error == ENOTDIR) &&
                          fstatat(fd, place.folders[i].c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISLNK(info.st_mode);
        (void)close(fd);
        if (next < 0) {
            reason = link ? "the folder " + place.folders[i] + " is a symbolic link now" : SystemReason(error);
            return -1;
        }
        fd = next;
    }
    return fd;
}

// A file named on the command line is reached from the current folder by its path, as given.
bool NamedAsGiven(const Place& place) { return place.root.empty() && place.folders.empty(); }

#endif

class SystemFileTree final : public FileTree {
public:
#ifndef _WIN32
    EntryInfo Inspect(const std::string& path, bool follow_links) override {
        return InspectAt(AT_FDCWD, path.c_str(), follow_links);
    }

    bool ReadFolder(const Place& folder, FolderContents& contents, std::string& reason) override {
        contents = {};
        const Descriptor fd(OpenPlace(folder, true, reason));
        if (fd.Get() < 0) return false;
        struct stat self {};
        if (fstat(fd.Get(), &self) != 0) {
            reason = SystemReason(errno);
            return false;
        }
        contents.identity = IdentityOf(self);
        const int listing = fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0);
        DIR* dir = listing < 0 ? nullptr : fdopendir(listing);
        if (dir == nullptr) {
            reason = SystemReason(errno);
            if (listing >= 0) (void)close(listing);
            return false;
        }
        bool read = true;
        for (;;) {
            errno = 0;
            // cppcheck-suppress readdirCalled ; one stream per caller, and readdir_r is obsolete
            const dirent* entry = readdir(dir);
            if (entry == nullptr) {
                if (errno != 0) {
                    reason = SystemReason(errno);
                    read = false;
                }
                break;
            }
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            EntryInfo info = InspectAt(fd.Get(), entry->d_name, folder.follow);
            if (info.kind == EntryKind::kUnknown) info.listed = FromListing(entry->d_type);
            contents.entries.emplace_back(name, std::move(info));
        }
        (void)closedir(dir);
        return read;
    }

    std::unique_ptr<Stream> OpenInput(const Place& folder, const std::string& name, bool follow, const FileId& expected,
                                      const std::string& shown) override {
        const FoundFile found{expected != FileId{}, expected.device, expected.inode};
        if (NamedAsGiven(folder)) return PosixOpenFoundInput(AT_FDCWD, name, follow, found, shown);
        std::string reason;
        const Descriptor fd(OpenPlace(folder, false, reason));
        if (fd.Get() < 0) throw EFOpenError(shown, reason);
        return PosixOpenFoundInput(fd.Get(), name, follow, found, shown);
    }

    bool MakeFolders(const Place& folder, std::string& reason) override {
        std::error_code ec;
        if (!folder.root.empty()) fs::create_directories(fs::path(folder.root), ec);
        int fd = OpenFolderAt(AT_FDCWD, folder.root.empty() ? "." : folder.root.c_str(), true, false);
        if (fd < 0) {
            reason = SystemReason(errno);
            return false;
        }
        // Below the root one name at a time: the whole path may be longer than the system takes at once.
        for (const std::string& name : folder.folders) {
            const bool made = mkdirat(fd, name.c_str(), 0777) == 0 || errno == EEXIST;
            const int next = made ? OpenFolderAt(fd, name.c_str(), folder.follow, false) : -1;
            const int error = errno;
            struct stat info {};
            const bool link = next < 0 && !folder.follow && (error == ELOOP || error == ENOTDIR) &&
                              fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
            (void)close(fd);
            if (next < 0) {
                reason = link ? "the folder " + name + " is a symbolic link (followed only with --follow)"
                              : SystemReason(error);
                return false;
            }
            fd = next;
        }
        (void)close(fd);
        return true;
    }

    bool OutputExists(const Place& folder, const std::string& name) override {
        std::string reason;
        const bool as_given = NamedAsGiven(folder);
        const Descriptor fd(as_given ? -1 : OpenPlace(folder, false, reason));
        if (!as_given && fd.Get() < 0) return false;  // creating it will say why
        struct stat info {};
        return fstatat(as_given ? AT_FDCWD : fd.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
               !S_ISDIR(info.st_mode);
    }

    std::unique_ptr<OutputFile> CreateOutput(const Place& folder, const std::string& name, const std::string& shown,
                                             bool replace, bool follow, uint32_t mode) override {
        const auto bits = static_cast<mode_t>(mode & 0777);
        if (NamedAsGiven(folder)) return PosixCreateOutputAt(AT_FDCWD, name, shown, replace, follow, bits);
        std::string reason;
        const Descriptor fd(OpenPlace(folder, false, reason));
        if (fd.Get() < 0) throw EFCreateError(shown, reason);
        return PosixCreateOutputAt(fd.Get(), name, shown, replace, follow, bits);
    }
#else
    EntryInfo Inspect(const std::string& path, bool follow_links) override {
        std::error_code ec;
        const fs::path p(path);
        const fs::file_status status = follow_links ? fs::status(p, ec) : fs::symlink_status(p, ec);
        EntryInfo info;
        if (ec || !fs::exists(status)) return info;
        switch (status.type()) {
            case fs::file_type::regular: {
                info.kind = EntryKind::kFile;
                const uintmax_t size = fs::file_size(p, ec);
                info.size = ec ? 0 : static_cast<uint64_t>(size);
                break;
            }
            case fs::file_type::directory: {
                info.kind = EntryKind::kDirectory;
                const fs::path canonical = fs::canonical(p, ec);
                info.identity = ec ? path : canonical.string();
                break;
            }
            case fs::file_type::symlink: info.kind = EntryKind::kSymlink; break;
            default: info.kind = EntryKind::kOther; break;
        }
        return info;
    }

    bool ReadFolder(const Place& folder, FolderContents& contents, std::string& reason) override {
        contents = {};
        const std::string path = PlacePath(folder, "");
        const std::string shown = path.empty() ? "." : path;
        contents.identity = Inspect(shown, true).identity;
        std::error_code ec;
        fs::directory_iterator it(fs::path(shown), ec);
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            contents.entries.emplace_back(name, Inspect(PlacePath(folder, name), folder.follow));
        }
        if (ec) reason = ec.message();
        return !ec;
    }

    std::unique_ptr<Stream> OpenInput(const Place& folder, const std::string& name, bool, const FileId&,
                                      const std::string&) override {
        return WindowsOpenInput(PlacePath(folder, name));
    }

    bool MakeFolders(const Place& folder, std::string& reason) override {
        const fs::path path(PlacePath(folder, ""));
        std::error_code ec;
        fs::create_directories(path, ec);
        if (!ec && !fs::is_directory(path, ec)) ec = std::make_error_code(std::errc::not_a_directory);
        if (ec) reason = ec.message();
        return !ec;
    }

    bool OutputExists(const Place& folder, const std::string& name) override {
        return WindowsFileExists(PlacePath(folder, name));
    }

    std::unique_ptr<OutputFile> CreateOutput(const Place& folder, const std::string& name, const std::string&,
                                             bool replace, bool, uint32_t) override {
        const std::string path = PlacePath(folder, name);
        return replace ? WindowsCreateOutput(path) : WindowsCreateNewOutput(path);
    }
#endif

    std::optional<FileIdentity> Identify(const std::string& path) override {
        FileIdentity identity;
#ifdef _WIN32
        if (!WindowsFileIdentity(path, identity.device, identity.inode)) return std::nullopt;
#else
        if (!PosixFileIdentity(path, identity.device, identity.inode)) return std::nullopt;
#endif
        return identity;
    }

    std::unique_ptr<ReportSink> CreateReport(const std::string& path) override {
#ifdef _WIN32
        const int fd = _open(path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
#endif
        if (fd < 0) return nullptr;
        return std::make_unique<AppendedLines>(fd, false);
    }

    std::unique_ptr<ReportSink> OpenOutfile(const std::string& path, std::string& reason) override {
#ifdef _WIN32
        const int fd = _open(path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            reason = SystemReason(errno);
            return nullptr;
        }
        struct _stat64 info {};
        if (_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
            (void)_close(fd);
            reason = "not a regular file";
            return nullptr;
        }
#else
        // Not through a link, and no wait on a FIFO without a reader.
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) {
            reason = errno == ELOOP ? "a symbolic link" : errno == ENXIO ? "not a regular file" : SystemReason(errno);
            return nullptr;
        }
        struct stat info {};
        const bool known = fstat(fd, &info) == 0;
        if (!known || !S_ISREG(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
            reason = !known ? SystemReason(errno)
                     : !S_ISREG(info.st_mode) ? "not a regular file"
                     : info.st_uid != geteuid() ? "another user's file"
                                                : "open to other users (chmod 600 it)";
            (void)close(fd);
            return nullptr;
        }
#endif
        return std::make_unique<AppendedLines>(fd, true);
    }

    std::unique_ptr<Stream> OpenWordlist(const std::string& path, std::function<bool()> stop) override {
        const bool standard_input = path == "-";
#ifdef _WIN32
        if (standard_input) (void)_setmode(0, _O_BINARY);
        const int fd = standard_input ? 0 : _open(path.c_str(), _O_RDONLY | _O_BINARY);
        if (fd < 0) throw EFOpenError(path, SystemReason(errno));
        struct _stat64 info {};
        const bool known = _fstat64(fd, &info) == 0;
        const bool folder = known && (info.st_mode & _S_IFMT) == _S_IFDIR;
        const bool regular = known && (info.st_mode & _S_IFMT) == _S_IFREG;
        if (!known || folder) {
            const int error = known ? EISDIR : errno;
            if (!standard_input) (void)_close(fd);
            throw EFOpenError(path, SystemReason(error));
        }
#else
        const int fd = standard_input ? 0 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw EFOpenError(path, SystemReason(errno));
        struct stat info {};
        const bool known = fstat(fd, &info) == 0;
        const bool folder = known && S_ISDIR(info.st_mode);
        const bool regular = known && S_ISREG(info.st_mode);
        if (!known || folder) {
            const int error = known ? EISDIR : errno;
            if (!standard_input) (void)close(fd);
            throw EFOpenError(path, SystemReason(error));
        }
#endif
        // An empty regular file reads as a device would: at once, to its end.
        const int64_t size = regular ? static_cast<int64_t>(info.st_size) : 0;
        return std::make_unique<WordlistInput>(fd, !standard_input, size, std::move(stop));
    }

    bool OutputIsTerminal() override {
#ifdef _WIN32
        return _isatty(1) != 0;
#else
        return isatty(1) != 0;
#endif
    }

    unsigned Cores() override { return std::max(1U, std::thread::hardware_concurrency()); }

#ifdef _WIN32
    std::string CannotRun(const std::string&) override {
        return "--pipe-to is not available on Windows: pipe 'vorrel -c' into the command for each file instead";
    }
#else
    std::string CannotRun(const std::string& program) override {
        std::string reason;
        return FindProgram(program, reason).empty() ? "cannot run " + program + ": " + reason : std::string();
    }
    std::unique_ptr<PipedCommand> StartCommand(const std::vector<std::string>& argv) override {
        return StartPipedCommand(argv);
    }
#endif
};

}  // namespace

std::unique_ptr<FileTree> CreateSystemFileTree() { return std::make_unique<SystemFileTree>(); }

}  // namespace vorrel::recover
