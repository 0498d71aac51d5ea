// The system file tree through std::filesystem; paths are the bytes the user gave, never re-encoded.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "command/platform/FileTree.h"
#include "command/platform/Platform.h"
#include "framework/SecureMemory.h"
#ifdef _WIN32
#include "command/platform/PlatformWindows.h"
#else
#include "command/platform/FilesPosix.h"
#endif

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace vorrel::recover {

namespace {

namespace fs = std::filesystem;

class FileReport final : public ReportSink {
public:
    explicit FileReport(std::FILE* file) : file_(file) {}
    ~FileReport() override { (void)std::fclose(file_); }
    FileReport(const FileReport&) = delete;
    FileReport& operator=(const FileReport&) = delete;
    bool WriteLine(const std::string& line) override {
        // Flushed per line: a run ended by a signal or a crash leaves every finished file in the report.
        return std::fwrite(line.data(), 1, line.size(), file_) == line.size() && std::fputc('\n', file_) != EOF &&
               std::fflush(file_) == 0;
    }

private:
    std::FILE* file_;
};

// The outfile's descriptor, opened for appending: each line goes out in one write, so that several runs
// appending to one local file never mix their lines.
class AppendedLines final : public ReportSink {
public:
    explicit AppendedLines(int fd) : fd_(fd) {}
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
        if (done == bytes.size() && fsync(fd_) != 0 && errno != EINVAL) return false;
#endif
        return done == bytes.size();
    }

private:
    int fd_;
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

class SystemFileTree final : public FileTree {
public:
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

    std::optional<FileIdentity> Identify(const std::string& path) override {
        FileIdentity identity;
#ifdef _WIN32
        if (!WindowsFileIdentity(path, identity.device, identity.inode)) return std::nullopt;
#else
        if (!PosixFileIdentity(path, identity.device, identity.inode)) return std::nullopt;
#endif
        return identity;
    }

    bool List(const std::string& folder, std::vector<std::string>& names) override {
        names.clear();
        std::error_code ec;
        fs::directory_iterator it(fs::path(folder), ec);
        if (ec) return false;
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) return false;
            names.push_back(it->path().filename().string());
        }
        return !ec;
    }

    bool MakeFolders(const std::string& folder) override {
        std::error_code ec;
        fs::create_directories(fs::path(folder), ec);
        return !ec && fs::is_directory(fs::path(folder), ec);
    }

    std::unique_ptr<ReportSink> CreateReport(const std::string& path) override {
        std::FILE* file = std::fopen(path.c_str(), "wb");  // NOLINT(cppcoreguidelines-owning-memory)
        if (file == nullptr) return nullptr;
        return std::make_unique<FileReport>(file);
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
            reason = !known                     ? SystemReason(errno)
                     : !S_ISREG(info.st_mode)   ? "not a regular file"
                     : info.st_uid != geteuid() ? "another user's file"
                                                : "open to other users (chmod 600 it)";
            (void)close(fd);
            return nullptr;
        }
#endif
        return std::make_unique<AppendedLines>(fd);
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

    bool WriteResult(std::string_view text) override {
        std::size_t done = 0;
        while (done < text.size()) {
#ifdef _WIN32
            const int n = _write(1, text.data() + done, static_cast<unsigned>(text.size() - done));
#else
            const ssize_t n = write(1, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
#endif
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    unsigned Cores() override { return std::max(1U, std::thread::hardware_concurrency()); }
};

}  // namespace

std::unique_ptr<FileTree> CreateSystemFileTree() { return std::make_unique<SystemFileTree>(); }

}  // namespace vorrel::recover
