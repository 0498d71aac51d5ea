// Files on POSIX: 64-bit sizes, full reads, and output through a temporary file renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Large reads and writes: a 1 MiB read or write costs one system call where 8192-byte pieces cost 128.
constexpr std::size_t kFileBufferBytes = std::size_t{1} << 20;
// Write-back of the output starts every this many bytes, so the final fsync finds little left to do.
constexpr std::size_t kWriteBackBytes = std::size_t{8} << 20;

// One read call, retrying EINTR unless a termination signal is pending; -1 on failure.
ssize_t ReadOnce(int fd, uint8_t* buffer, std::size_t n) noexcept {
    for (;;) {
        const ssize_t got = read(fd, buffer, n);
        if (got >= 0 || errno != EINTR || CaughtSignal() != 0) return got;
    }
}

class PosixInput final : public Stream {
public:
    PosixInput(int fd, int64_t size)
        : fd_(fd), size_(size), buffer_(std::make_unique_for_overwrite<uint8_t[]>(kFileBufferBytes)) {
#if defined(POSIX_FADV_SEQUENTIAL)
        (void)posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);  // a hint only
#endif
    }
    ~PosixInput() override { close(fd_); }
    PosixInput(const PosixInput&) = delete;
    PosixInput& operator=(const PosixInput&) = delete;

    // Fills the request unless the input ends: a short piece would end the chaining stream early.
    std::ptrdiff_t Read(uint8_t* buffer, std::size_t n) override {
        std::size_t done = 0;
        while (done < n) {
            if (begin_ == end_) {
                // A request as large as the buffer goes straight to the caller's memory.
                const bool direct = n - done >= kFileBufferBytes;
                const ssize_t got = direct ? ReadOnce(fd_, buffer + done, n - done)
                                           : ReadOnce(fd_, buffer_.get(), kFileBufferBytes);
                if (got < 0) return -1;
                if (got == 0) break;
                if (direct) {
                    done += static_cast<std::size_t>(got);
                    continue;
                }
                begin_ = 0;
                end_ = static_cast<std::size_t>(got);
            }
            const std::size_t take = std::min(n - done, end_ - begin_);
            std::copy_n(buffer_.get() + begin_, take, buffer + done);
            begin_ += take;
            done += take;
        }
        return static_cast<std::ptrdiff_t>(done);
    }
    std::size_t Write(const uint8_t*, std::size_t) override { return 0; }
    int64_t Size() const override { return size_; }

private:
    int fd_;
    int64_t size_;
    std::unique_ptr<uint8_t[]> buffer_;  // ciphertext read ahead of the caller
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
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

// The umask can only be read by setting it, which is a race between threads committing at once (one could
// read the 0 the other set and keep it): it is read once, and the other callers wait for that.
mode_t NewFileMode() {
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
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
        : shown_path_(std::move(shown_path)),
          target_(std::move(target)),
          temp_(std::move(temp)),
          fd_(fd),
          buffer_(std::make_unique_for_overwrite<uint8_t[]>(kFileBufferBytes)),
          replace_(replace) {}
    ~PosixOutput() override {
        SecureWipe(buffer_.get(), kFileBufferBytes);  // plaintext
        if (fd_ >= 0) close(fd_);
        if (!committed_) unlink(temp_.c_str());
    }
    PosixOutput(const PosixOutput&) = delete;
    PosixOutput& operator=(const PosixOutput&) = delete;

    std::ptrdiff_t Read(uint8_t*, std::size_t) override { return -1; }

    // Collects writes into large ones. A failed write shows at the next Write (or at Commit) as a short count,
    // so the run ends with the same "Stream write error" it would have met at once.
    std::size_t Write(const uint8_t* buffer, std::size_t n) override {
        if (failed_) return 0;
        if (used_ + n > kFileBufferBytes && !Flush()) return 0;
        if (n >= kFileBufferBytes) return Put(buffer, n) ? n : 0;
        std::copy_n(buffer, n, buffer_.get() + used_);
        used_ += n;
        return n;
    }

    void Commit() override {
        if (!Flush()) throw EStreamError(kStreamWriteError);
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
    bool Flush() {
        if (failed_) return false;
        const std::size_t n = used_;
        used_ = 0;
        return Put(buffer_.get(), n);
    }

    bool Put(const uint8_t* data, std::size_t n) {
        if (WriteAll(fd_, data, n) != n) {
            failed_ = true;
            return false;
        }
        written_ += n;
#if defined(__linux__)
        if (written_ - synced_ >= kWriteBackBytes) {
            // Starts write-back without waiting for it; fsync in Commit still makes the file durable.
            (void)sync_file_range(fd_, static_cast<off_t>(synced_), static_cast<off_t>(written_ - synced_),
                                  SYNC_FILE_RANGE_WRITE);
            synced_ = written_;
        }
#endif
        return true;
    }

    std::string shown_path_;
    std::string target_;
    std::string temp_;
    int fd_;
    std::unique_ptr<uint8_t[]> buffer_;  // plaintext not yet written
    std::size_t used_ = 0;
    std::size_t written_ = 0;
    std::size_t synced_ = 0;
    bool failed_ = false;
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
