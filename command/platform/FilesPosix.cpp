// Files on POSIX: 64-bit sizes, full reads, and output through a temporary file renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "command/Messages.h"
#include "command/platform/FilesPosix.h"
#include "command/platform/PosixIo.h"
#include "command/platform/Signals.h"

namespace vorrel {

std::size_t WriteAll(int fd, const void* data, std::size_t n) noexcept {
    const auto* p = static_cast<const uint8_t*>(data);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t written = write(fd, p + done, n - done);
        if (written < 0 && errno == EINTR && CaughtSignal() == 0) continue;
        if (written <= 0) break;
        done += static_cast<std::size_t>(written);
    }
    return done;
}

namespace {

class PosixInput final : public Stream {
public:
    PosixInput(int fd, int64_t size) : fd_(fd), size_(size) {}
    ~PosixInput() override { close(fd_); }
    PosixInput(const PosixInput&) = delete;
    PosixInput& operator=(const PosixInput&) = delete;

    // Fills the request unless the input ends: a short piece would end the chaining stream early.
    std::ptrdiff_t Read(uint8_t* buffer, std::size_t n) override {
        std::size_t done = 0;
        while (done < n) {
            const ssize_t got = read(fd_, buffer + done, n - done);
            if (got > 0) {
                done += static_cast<std::size_t>(got);
            } else if (got == 0) {
                break;
            } else if (errno != EINTR || CaughtSignal() != 0) {
                return -1;
            }
        }
        return static_cast<std::ptrdiff_t>(done);
    }
    std::size_t Write(const uint8_t*, std::size_t) override { return 0; }
    int64_t Size() const override { return size_; }

private:
    int fd_;
    int64_t size_;
};

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows a chain of symbolic links (also a dangling one) to the path that will be replaced.
std::string ResolveLinks(std::string path) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::vector<char> target(static_cast<std::size_t>(PATH_MAX) + 1);
        const ssize_t n = readlink(path.c_str(), target.data(), target.size() - 1);
        if (n <= 0) return path;
        std::string next(target.data(), static_cast<std::size_t>(n));
        path = next[0] == '/' ? next : DirectoryOf(path).append("/").append(next);
    }
    return path;
}

mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

bool PathTaken(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;  // a dangling link counts: renaming over it would replace it
}

// Moves temp to target only if nothing is there: link fails atomically when the name is taken.
bool MoveWithoutReplacing(const std::string& temp, const std::string& target) {
    if (link(temp.c_str(), target.c_str()) == 0) {
        unlink(temp.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    // A file system without hard links: check, then rename, which leaves only a short race.
    return !PathTaken(target) && rename(temp.c_str(), target.c_str()) == 0;
}

class PosixOutput final : public OutputFile {
public:
    PosixOutput(std::string shown_path, std::string target, std::string temp, int fd, bool replace)
        : shown_path_(std::move(shown_path)), target_(std::move(target)), temp_(std::move(temp)), fd_(fd),
          replace_(replace) {}
    ~PosixOutput() override {
        if (fd_ >= 0) close(fd_);
        if (!committed_) unlink(temp_.c_str());
    }
    PosixOutput(const PosixOutput&) = delete;
    PosixOutput& operator=(const PosixOutput&) = delete;

    std::ptrdiff_t Read(uint8_t*, std::size_t) override { return -1; }
    std::size_t Write(const uint8_t* buffer, std::size_t n) override { return WriteAll(fd_, buffer, n); }

    void Commit() override {
        struct stat existing {};
        const mode_t mode = replace_ && stat(target_.c_str(), &existing) == 0
                                ? static_cast<mode_t>(existing.st_mode & 07777)
                                : NewFileMode();
        if (fsync(fd_) != 0 && errno != EINVAL) throw EStreamError(kStreamWriteError);
        if (fchmod(fd_, mode) != 0) throw EFCreateError(kCannotCreateFile + shown_path_);
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0) throw EStreamError(kStreamWriteError);
        const bool moved = replace_ ? rename(temp_.c_str(), target_.c_str()) == 0 : MoveWithoutReplacing(temp_, target_);
        if (!moved) throw EFCreateError(kCannotCreateFile + shown_path_);
        committed_ = true;
    }

private:
    std::string shown_path_;
    std::string target_;
    std::string temp_;
    int fd_;
    bool replace_;
    bool committed_ = false;
};

// Beside the target, named after it, so a leftover of a killed run is recognisable.
std::unique_ptr<OutputFile> CreateTemporaryBeside(const std::string& shown_path, const std::string& target,
                                                  bool replace) {
    std::string temp = target + ".vorrel-XXXXXX";
    const int fd = mkstemp(temp.data());  // 0600 while the contents are written
    if (fd < 0) throw EFCreateError(kCannotCreateFile + shown_path);
    return std::make_unique<PosixOutput>(shown_path, target, std::move(temp), fd, replace);
}

}  // namespace

bool PosixFileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::unique_ptr<Stream> PosixOpenInput(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EFOpenError(kCannotOpenFile + path);
    struct stat info {};
    const int64_t size = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? static_cast<int64_t>(info.st_size) : 0;
    return std::make_unique<PosixInput>(fd, size);
}

std::unique_ptr<OutputFile> PosixCreateOutput(const std::string& path) {
    if (path.empty()) throw EFCreateError(kCannotCreateFile + path);
    const std::string target = ResolveLinks(path);
    struct stat info {};
    if (stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) throw EFCreateError(kCannotCreateFile + path);
    return CreateTemporaryBeside(path, target, true);
}

std::unique_ptr<OutputFile> PosixCreateNewOutput(const std::string& path) {
    if (path.empty() || PathTaken(path)) throw EFCreateError(kCannotCreateFile + path);
    return CreateTemporaryBeside(path, path, false);
}

}  // namespace vorrel
