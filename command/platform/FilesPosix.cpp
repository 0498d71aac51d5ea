// Files on POSIX: 64-bit sizes, full reads, and an output that either appears complete or not at all.
//
// How the output is written, decided once the name is known (see PlanOutput):
// - a character device or a FIFO of that name is written straight into, as any program writing a file would;
//   block devices, sockets and folders are refused;
// - a name that resolves to a file this process reads is refused before anything is written;
// - otherwise the bytes go to an unnamed file in the output's folder (O_TMPFILE), which gets its name only
//   when it is complete, so a killed run leaves nothing named; where the file system cannot make one, a
//   named temporary file with a short fixed name is used and removed on every failure;
// - an existing regular file in a folder the user cannot write, but which the user may write, is written
//   in place, the only way left to replace it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "command/platform/FilesPosix.h"
#include "command/platform/PosixIo.h"
#include "command/platform/RandomPosix.h"
#include "command/platform/Signals.h"
#include "format/Messages.h"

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

// ---- Files this process reads: an output that resolves to one of them is refused. ----

struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId&) const = default;
};

class OpenInputs {
public:
    static OpenInputs& Get() {
        static OpenInputs inputs;
        return inputs;
    }
    void Add(FileId id) {
        const std::lock_guard lock(mutex_);
        ids_.push_back(id);
    }
    void Remove(FileId id) {
        const std::lock_guard lock(mutex_);
        const auto at = std::find(ids_.begin(), ids_.end(), id);
        if (at != ids_.end()) ids_.erase(at);
    }
    bool Contains(FileId id) {
        const std::lock_guard lock(mutex_);
        return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
    }

private:
    std::mutex mutex_;
    std::vector<FileId> ids_;
};

FileId IdOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

// ---- Input ----

// One read call, retrying EINTR unless a termination signal is pending; -1 on failure.
ssize_t ReadOnce(int fd, uint8_t* buffer, std::size_t n) noexcept {
    for (;;) {
        const ssize_t got = read(fd, buffer, n);
        if (got >= 0 || errno != EINTR || CaughtSignal() != 0) return got;
    }
}

class PosixInput final : public Stream {
public:
    PosixInput(int fd, int64_t size, FileId id)
        : fd_(fd), size_(size), id_(id), buffer_(std::make_unique_for_overwrite<uint8_t[]>(kFileBufferBytes)) {
#if defined(POSIX_FADV_SEQUENTIAL)
        (void)posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);  // a hint only
#endif
        OpenInputs::Get().Add(id_);
    }
    ~PosixInput() override {
        OpenInputs::Get().Remove(id_);
        close(fd_);
    }
    PosixInput(const PosixInput&) = delete;
    PosixInput& operator=(const PosixInput&) = delete;

    // Fills the request unless the input ends: a short piece would end the chaining stream early.
    std::ptrdiff_t Read(uint8_t* buffer, std::size_t n) override {
        std::size_t done = 0;
        while (done < n) {
            if (begin_ == end_) {
                // A request as large as the buffer goes straight to the caller's memory.
                const bool direct = n - done >= kFileBufferBytes;
                const ssize_t got =
                    direct ? ReadOnce(fd_, buffer + done, n - done) : ReadOnce(fd_, buffer_.get(), kFileBufferBytes);
                if (got < 0) return -1;
                if (got == 0) {
                    // Cut short while read: what is missing would go unnoticed in the output.
                    if (consumed_ < size_) {
                        errno = 0;  // no system error: the file shrank
                        return -1;
                    }
                    break;
                }
                consumed_ += got;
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
    int64_t size_;  // at open; 0 when not a regular file
    FileId id_;
    std::unique_ptr<uint8_t[]> buffer_;  // ciphertext read ahead of the caller
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    int64_t consumed_ = 0;  // bytes read from the file so far
};

// ---- Output: where it goes, decided before any byte is written ----

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows a chain of symbolic links (also a dangling one) to the path that will be written.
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

// The folder, for the fd-relative calls that follow; a folder that may not be listed still works.
int OpenDirectory(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#if defined(O_PATH)
    if (fd < 0 && errno == EACCES) return open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
    return fd;
}

// A short name of fixed length, so it fits wherever the output's own name fits.
constexpr const char* kTemporaryPrefix = ".vorrel-";

std::string TemporaryName() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::array<uint8_t, 8> bytes{};
    try {
        PosixRandomBytes(bytes);
    } catch (const ERandomError&) {
        // Only uniqueness matters (the name is created exclusively), so the clock and the process will do.
        const auto ticks = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                           (static_cast<uint64_t>(getpid()) << 40);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(ticks >> (8 * i));
    }
    std::string name = kTemporaryPrefix;
    for (const uint8_t b : bytes) name += kLetters[b % 36];
    return name;
}

// A fresh name for the temporary file in the folder; -1 when the folder refuses.
int CreateNamedTemporary(int dir_fd, const std::string& existing_name, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TemporaryName();
        if (name == existing_name) continue;
        const int fd = openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

enum class OutputKind {
    kUnnamed,  // O_TMPFILE in the output's folder, linked into place by Commit
    kNamed,    // a temporary file of the folder, renamed into place by Commit
    kInPlace,  // the existing file itself, cut to the written length by Commit
    kDirect,   // a character device or a FIFO: written straight into, nothing to put in place
};

// Everything Commit and cleanup need; built by PlanOutput. Destroyed uncommitted, it removes the temporary
// name it made, so every failure (signals included, which end the run through the usual return) leaves
// the folder as it was.
struct OutputPlan {
    OutputPlan() = default;
    OutputPlan(OutputPlan&& other) noexcept
        : shown_path(std::move(other.shown_path)),
          dir_fd(std::exchange(other.dir_fd, -1)),
          name(std::move(other.name)),
          kind(other.kind),
          may_replace(other.may_replace),
          existing(other.existing),
          replaced(other.replaced),
          mode_limit(other.mode_limit),
          regular_only(other.regular_only),
          acl(std::move(other.acl)),
          temp_name(std::exchange(other.temp_name, {})),
          fd(std::exchange(other.fd, -1)) {}
    OutputPlan(const OutputPlan&) = delete;
    OutputPlan& operator=(const OutputPlan&) = delete;
    OutputPlan& operator=(OutputPlan&&) = delete;
    ~OutputPlan() {
        if (fd >= 0) close(fd);
        if (!temp_name.empty()) unlinkat(dir_fd, temp_name.c_str(), 0);
        if (dir_fd >= 0) close(dir_fd);
    }

    std::string shown_path;
    int dir_fd = -1;
    std::string name;  // in dir_fd
    OutputKind kind = OutputKind::kNamed;
    bool may_replace = false;   // CreateOutput; CreateNewOutput never replaces
    bool existing = false;      // a regular file of that name was there when planned
    struct stat replaced {};    // that file
    mode_t mode_limit = 0777;   // the final permission bits are never wider
    bool regular_only = false;  // a FIFO or a device of the name is refused, not written into
    std::vector<char> acl;      // its access list, where it has one
    std::string temp_name;      // a name on disk that cleanup must remove; empty when none
    int fd = -1;
};

// The reason is the system's words for the error number, or a reason of the output layer's own.
[[noreturn]] void Refuse(const std::string& shown_path, std::string reason) {
    throw EFCreateError(shown_path, std::move(reason));
}
[[noreturn]] void Refuse(const std::string& shown_path, int error) { Refuse(shown_path, SystemReason(error)); }

constexpr const char* kReasonIsInput = "it is a file being read";
constexpr const char* kReasonNotWritable = "not a regular file, character device or FIFO";
constexpr const char* kReasonIsLink = "it is a symbolic link (followed only with --follow)";
constexpr const char* kReasonNotRegular = "it is a FIFO or a device, not a regular file";

#if defined(__linux__)
std::string ProcFdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

constexpr const char* kAccessAcl = "system.posix_acl_access";

// The access list of the file being replaced, where it has one beyond its mode bits: the new file gets it
// too, or the group bits of its mode (then the list's mask) would open it to the owning group.
std::vector<char> AccessAclOf(int dir_fd, const std::string& name, const struct stat& expected) {
    std::vector<char> acl;
    const int fd = openat(dir_fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return acl;
    struct stat info {};
    if (fstat(fd, &info) == 0 && IdOf(info) == IdOf(expected)) {
        const std::string path = ProcFdPath(fd);
        const ssize_t size = getxattr(path.c_str(), kAccessAcl, nullptr, 0);
        if (size > 0) {
            acl.resize(static_cast<std::size_t>(size));
            const ssize_t got = getxattr(path.c_str(), kAccessAcl, acl.data(), acl.size());
            acl.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        }
    }
    close(fd);
    return acl;
}
#endif

#if defined(O_TMPFILE)

// An unnamed file in the folder, or -1 where the file system (or a missing /proc) rules it out.
int CreateUnnamed(int dir_fd) {
    const int fd = openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    // Naming it later needs /proc, or the capability AT_EMPTY_PATH asks for.
    if (access(ProcFdPath(fd).c_str(), F_OK) != 0 && geteuid() != 0) {
        close(fd);
        errno = EOPNOTSUPP;
        return -1;
    }
    return fd;
}

// Gives the unnamed file a name; fails with EEXIST when the name is taken, never replacing it.
bool LinkUnnamed(int fd, int dir_fd, const std::string& name) {
    if (linkat(AT_FDCWD, ProcFdPath(fd).c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == EEXIST) return false;
    return linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH) == 0;
}
#endif

// A character device or a FIFO of the output's name, opened to be written straight into.
void OpenDirect(OutputPlan& plan, const struct stat& planned) {
    // No O_TRUNC: should the name have changed meanwhile, the file opened instead is left as it was.
    plan.fd = openat(plan.dir_fd, plan.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    struct stat opened {};
    if (plan.fd < 0 || fstat(plan.fd, &opened) != 0 || IdOf(opened) != IdOf(planned) ||
        (opened.st_mode & S_IFMT) != (planned.st_mode & S_IFMT) || OpenInputs::Get().Contains(IdOf(opened))) {
        Refuse(plan.shown_path, plan.fd < 0 ? SystemReason(errno) : "it changed while it was opened");
    }
    plan.kind = OutputKind::kDirect;
}

// The existing file itself: the folder refuses new files, but the file may be written.
void OpenInPlace(OutputPlan& plan) {
    plan.fd = openat(plan.dir_fd, plan.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    struct stat opened {};
    if (plan.fd < 0 || fstat(plan.fd, &opened) != 0 || IdOf(opened) != IdOf(plan.replaced) ||
        !S_ISREG(opened.st_mode)) {
        Refuse(plan.shown_path, plan.fd < 0 ? SystemReason(errno) : "it changed while it was opened");
    }
    // Its mode stays, but never wider than allowed: narrowed before the first byte.
    const auto bits = static_cast<mode_t>(opened.st_mode & 07777);
    if ((bits & ~plan.mode_limit & 0777) != 0 && fchmod(plan.fd, bits & plan.mode_limit) != 0)
        Refuse(plan.shown_path, errno);
    plan.kind = OutputKind::kInPlace;
}

// How the output in plan.dir_fd is written (see PlanOutput); opens what the bytes go to.
void PlanInFolder(OutputPlan& plan, bool unnamed) {
    const std::string& path = plan.shown_path;
    struct stat info {};
    if (fstatat(plan.dir_fd, plan.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        // Anything of that name, a dangling link too, is taken.
        if (!plan.may_replace) Refuse(path, S_ISDIR(info.st_mode) ? EISDIR : EEXIST);
        if (OpenInputs::Get().Contains(IdOf(info))) Refuse(path, kReasonIsInput);  // it would destroy the input
        if ((S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) && plan.regular_only) Refuse(path, kReasonNotRegular);
        if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
            OpenDirect(plan, info);
            return;
        }
        // Folders, block devices, sockets, and a link chain too long to follow.
        if (S_ISDIR(info.st_mode)) Refuse(path, EISDIR);
        if (S_ISLNK(info.st_mode)) Refuse(path, ELOOP);
        if (!S_ISREG(info.st_mode)) Refuse(path, kReasonNotWritable);
        // Replacing a file the user may not write would do what the user's own writing cannot.
        if (faccessat(plan.dir_fd, plan.name.c_str(), W_OK, AT_EACCESS) != 0) Refuse(path, errno);
        plan.existing = true;
        plan.replaced = info;
#if defined(__linux__)
        plan.acl = AccessAclOf(plan.dir_fd, plan.name, info);
#endif
    } else if (errno != ENOENT) {
        Refuse(path, errno);
    }

    int error = EOPNOTSUPP;
#if defined(O_TMPFILE)
    if (unnamed) {
        plan.fd = CreateUnnamed(plan.dir_fd);
        if (plan.fd >= 0)
            plan.kind = OutputKind::kUnnamed;
        else
            error = errno;
    }
#else
    (void)unnamed;
#endif
    const auto denied = [&error] { return error == EACCES || error == EPERM; };
    if (plan.fd < 0 && !denied()) {
        plan.fd = CreateNamedTemporary(plan.dir_fd, plan.name, plan.temp_name);
        if (plan.fd >= 0)
            plan.kind = OutputKind::kNamed;
        else
            error = errno;
    }
    if (plan.fd < 0) {
        if (!plan.existing || !denied()) Refuse(path, error);
        OpenInPlace(plan);  // the folder takes no new file, but the file may be written
    }
}

// Decides how the output at path is written and opens what the bytes go to. The final permission bits are
// at most `mode`.
OutputPlan PlanOutput(const std::string& path, bool may_replace, bool unnamed = true, mode_t mode = 0777,
                      bool regular_only = false) {
    OutputPlan plan;
    plan.shown_path = path;
    plan.may_replace = may_replace;
    plan.mode_limit = mode;
    plan.regular_only = regular_only;
    if (path.empty()) Refuse(path, ENOENT);
    // The output name may be a link: its target is what gets written (CreateNewOutput takes no link).
    const std::string target = may_replace ? ResolveLinks(path) : path;
    plan.name = NameOf(target);
    if (plan.name.empty()) Refuse(path, EISDIR);
    plan.dir_fd = OpenDirectory(DirectoryOf(target));
    if (plan.dir_fd < 0) Refuse(path, errno);
    PlanInFolder(plan, unnamed);
    return plan;
}

// The temporary file gets the final mode and, when it replaces a file, that file's owner and group where
// the process may set them, and its access list. Set-user-id and set-group-id bits are never carried over.
void GiveFinalAttributes(const OutputPlan& plan) {
    mode_t mode = NewFileMode();
    if (plan.existing) {
        mode = static_cast<mode_t>(plan.replaced.st_mode & 0777);
        if (fchown(plan.fd, plan.replaced.st_uid, plan.replaced.st_gid) != 0) {
            // The group alone, if the user is a member; otherwise the file keeps the user's group.
            const int group_kept = fchown(plan.fd, static_cast<uid_t>(-1), plan.replaced.st_gid);
            (void)group_kept;
        }
    }
    mode &= plan.mode_limit;
    if (fchmod(plan.fd, mode) != 0) Refuse(plan.shown_path, errno);
#if defined(__linux__)
    if (!plan.acl.empty() && fsetxattr(plan.fd, kAccessAcl, plan.acl.data(), plan.acl.size(), 0) != 0 &&
        fchmod(plan.fd, mode & ~static_cast<mode_t>(070)) != 0) {
        Refuse(plan.shown_path, errno);  // without the list, the group bits would give more than the list did
    }
#endif
}

bool FsyncFails(int fd) { return fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EBADF; }

// Puts the complete temporary file under the output name.
void NameTheFile(OutputPlan& plan) {
    const bool replace = plan.may_replace;
#if defined(O_TMPFILE)
    if (plan.kind == OutputKind::kUnnamed) {
        if (!plan.existing && LinkUnnamed(plan.fd, plan.dir_fd, plan.name)) return;
        if (!replace || (!plan.existing && errno != EEXIST)) Refuse(plan.shown_path, errno);
        // A name of its own first: rename is the one call that replaces atomically.
        for (int attempt = 0; plan.temp_name.empty(); ++attempt) {
            std::string temp = TemporaryName();
            if (temp != plan.name && LinkUnnamed(plan.fd, plan.dir_fd, temp))
                plan.temp_name = std::move(temp);
            else if (errno != EEXIST || attempt == 100)
                Refuse(plan.shown_path, errno);
        }
    }
#endif
    if (replace) {
        if (renameat(plan.dir_fd, plan.temp_name.c_str(), plan.dir_fd, plan.name.c_str()) != 0)
            Refuse(plan.shown_path, errno);
    } else if (linkat(plan.dir_fd, plan.temp_name.c_str(), plan.dir_fd, plan.name.c_str(), 0) == 0) {
        unlinkat(plan.dir_fd, plan.temp_name.c_str(), 0);
    } else {
        // A file system without hard links: check, then rename, which leaves only a short race.
        struct stat info {};
        if (errno == EEXIST || fstatat(plan.dir_fd, plan.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            Refuse(plan.shown_path, EEXIST);
        }
        if (renameat(plan.dir_fd, plan.temp_name.c_str(), plan.dir_fd, plan.name.c_str()) != 0) {
            Refuse(plan.shown_path, errno);
        }
    }
    plan.temp_name.clear();
}

// After the last byte is written (length bytes in all): makes the output complete and durable under its name.
void CommitPlan(OutputPlan& plan, uint64_t length) {
    switch (plan.kind) {
        case OutputKind::kDirect:
            if (FsyncFails(plan.fd)) throw EStreamError(kStreamWriteError, errno);
            break;
        case OutputKind::kInPlace:
            // What was there beyond the new content goes.
            if (ftruncate(plan.fd, static_cast<off_t>(length)) != 0 || FsyncFails(plan.fd))
                throw EStreamError(kStreamWriteError, errno);
            break;
        case OutputKind::kUnnamed:
        case OutputKind::kNamed:
            GiveFinalAttributes(plan);
            if (FsyncFails(plan.fd)) throw EStreamError(kStreamWriteError, errno);
            NameTheFile(plan);
            // The new name survives a power cut only once the folder is on disk too.
            if (FsyncFails(plan.dir_fd)) throw EStreamError(kStreamWriteError, errno);
            break;
    }
    const int fd = plan.fd;
    plan.fd = -1;
    if (close(fd) != 0) throw EStreamError(kStreamWriteError, errno);
}

// Standard output holding the plaintext (vorrel -c): each write goes out at once, as a pipe's reader
// expects; nothing is kept to wipe.
class PosixStandardOutput final : public Stream {
public:
    std::ptrdiff_t Read(uint8_t*, std::size_t) override { return -1; }
    std::size_t Write(const uint8_t* buffer, std::size_t n) override {
        errno = 0;
        return WriteAll(STDOUT_FILENO, buffer, n);
    }
    int64_t Size() const override { return 0; }
};

class PosixOutput final : public OutputFile {
public:
    explicit PosixOutput(OutputPlan plan)
        : plan_(std::move(plan)), buffer_(std::make_unique_for_overwrite<uint8_t[]>(kFileBufferBytes)) {}
    ~PosixOutput() override { SecureWipe(buffer_.get(), kFileBufferBytes); }  // plaintext
    PosixOutput(const PosixOutput&) = delete;
    PosixOutput& operator=(const PosixOutput&) = delete;

    std::ptrdiff_t Read(uint8_t*, std::size_t) override { return -1; }

    // Collects writes into large ones. A failed write shows at the next Write (or at Commit) as a short count,
    // so the run ends with the same "Stream write error" it would have met at once.
    std::size_t Write(const uint8_t* buffer, std::size_t n) override {
        if (failed_) return Failed();
        if (used_ + n > kFileBufferBytes && !Flush()) return 0;
        if (n >= kFileBufferBytes) return Put(buffer, n) ? n : 0;
        std::copy_n(buffer, n, buffer_.get() + used_);
        used_ += n;
        return n;
    }

    void Commit() override {
        if (!Flush()) throw EStreamError(kStreamWriteError, errno);
        CommitPlan(plan_, written_);
    }

private:
    // A failure shown later carries the error number of the write that failed.
    std::size_t Failed() noexcept {
        errno = error_;
        return 0;
    }

    bool Flush() {
        if (failed_) {
            Failed();
            return false;
        }
        const std::size_t n = used_;
        used_ = 0;
        return Put(buffer_.get(), n);
    }

    bool Put(const uint8_t* data, std::size_t n) {
        errno = 0;
        if (WriteAll(plan_.fd, data, n) != n) {
            failed_ = true;
            error_ = errno;
            return false;
        }
        written_ += n;
#if defined(__linux__)
        if (written_ - synced_ >= kWriteBackBytes) {
            // Starts write-back without waiting for it; fsync in Commit still makes the file durable.
            (void)sync_file_range(plan_.fd, static_cast<off_t>(synced_), static_cast<off_t>(written_ - synced_),
                                  SYNC_FILE_RANGE_WRITE);
            synced_ = written_;
        }
#endif
        return true;
    }

    OutputPlan plan_;
    std::unique_ptr<uint8_t[]> buffer_;  // plaintext not yet written
    std::size_t used_ = 0;
    std::size_t written_ = 0;
    std::size_t synced_ = 0;
    bool failed_ = false;
    int error_ = 0;
};

}  // namespace

bool PosixFileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool PosixFileIdentity(const std::string& path, uint64_t& device, uint64_t& inode) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return false;
    device = static_cast<uint64_t>(info.st_dev);
    inode = static_cast<uint64_t>(info.st_ino);
    return true;
}

bool PosixRegularFileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string PosixWhyNoFile(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return SystemReason(errno);
    return SystemReason(S_ISDIR(info.st_mode) ? EISDIR : 0);
}

std::unique_ptr<Stream> PosixOpenInput(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EFOpenError(path, SystemReason(errno));
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        const int error = errno;
        close(fd);
        throw EFOpenError(path, SystemReason(error));
    }
    const int64_t size = S_ISREG(info.st_mode) ? static_cast<int64_t>(info.st_size) : 0;
    return std::make_unique<PosixInput>(fd, size, IdOf(info));
}

std::unique_ptr<Stream> PosixOpenFoundInput(int dir_fd, const std::string& name, bool follow, const FoundFile& expected,
                                            const std::string& shown) {
    // Non-blocking: a FIFO put in the file's place must not hold the run at open.
    const int fd =
        openat(dir_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        const int error = errno;
        throw EFOpenError(shown, error == ELOOP && !follow ? "it is a symbolic link now" : SystemReason(error));
    }
    struct stat info {};
    const char* refused = nullptr;
    if (fstat(fd, &info) != 0) {
        const int error = errno;
        close(fd);
        throw EFOpenError(shown, SystemReason(error));
    }
    if (!S_ISREG(info.st_mode)) {
        refused = "it is not a regular file now";
    } else if (expected.known && (static_cast<uint64_t>(info.st_dev) != expected.device ||
                                  static_cast<uint64_t>(info.st_ino) != expected.inode)) {
        refused = "another file took its place";
    }
    if (refused != nullptr) {
        close(fd);
        throw EFOpenError(shown, refused);
    }
    // A regular file: reads block as usual again (some file systems would otherwise answer EAGAIN).
    if (const int flags = fcntl(fd, F_GETFL); flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return std::make_unique<PosixInput>(fd, static_cast<int64_t>(info.st_size), IdOf(info));
}

std::unique_ptr<OutputFile> PosixCreateOutputAt(int dir_fd, const std::string& name, const std::string& shown,
                                                bool may_replace, bool follow, mode_t mode) {
    struct stat info {};
    const bool link =
        dir_fd != AT_FDCWD && fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
    if (link && !(follow && may_replace)) Refuse(shown, may_replace ? kReasonIsLink : SystemReason(EEXIST));
    if (dir_fd == AT_FDCWD || link) {
        // A name as given (a PATH's own output), or a link's target as vorrel writes it: by the path.
        const std::string path = dir_fd == AT_FDCWD ? name : shown;
        if (!follow && lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) Refuse(shown, kReasonIsLink);
        OutputPlan plan = PlanOutput(path, may_replace, true, mode, true);
        plan.shown_path = shown;
        return std::make_unique<PosixOutput>(std::move(plan));
    }
    OutputPlan plan;
    plan.shown_path = shown;
    plan.may_replace = may_replace;
    plan.mode_limit = mode;
    plan.regular_only = true;
    plan.name = name;
    if (name.empty() || name.find('/') != std::string::npos) Refuse(shown, EINVAL);
    plan.dir_fd = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (plan.dir_fd < 0) Refuse(shown, errno);
    PlanInFolder(plan, true);
    return std::make_unique<PosixOutput>(std::move(plan));
}

std::unique_ptr<OutputFile> PosixCreateOutput(const std::string& path) {
    return std::make_unique<PosixOutput>(PlanOutput(path, true));
}

std::unique_ptr<OutputFile> PosixCreateOutputNamed(const std::string& path, bool may_replace) {
    return std::make_unique<PosixOutput>(PlanOutput(path, may_replace, false));
}

std::unique_ptr<Stream> PosixStandardOutputStream() {
    // Appended to the file it reads, the run would read its own output without end.
    struct stat info {};
    if (fstat(STDOUT_FILENO, &info) == 0 && S_ISREG(info.st_mode) && OpenInputs::Get().Contains(IdOf(info)))
        throw EFCreateError(kStandardOutputName, kReasonIsInput);
    return std::make_unique<PosixStandardOutput>();
}

std::unique_ptr<OutputFile> PosixCreateNewOutput(const std::string& path) {
    return std::make_unique<PosixOutput>(PlanOutput(path, false));
}

}  // namespace vorrel
