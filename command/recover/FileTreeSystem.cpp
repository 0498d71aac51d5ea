// The system file tree through std::filesystem; paths are the bytes the user gave, never re-encoded.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "command/recover/FileTree.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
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

    bool OutputIsTerminal() override {
#ifdef _WIN32
        return _isatty(1) != 0;
#else
        return isatty(1) != 0;
#endif
    }

    unsigned Cores() override { return std::max(1U, std::thread::hardware_concurrency()); }
};

}  // namespace

std::unique_ptr<FileTree> CreateSystemFileTree() { return std::make_unique<SystemFileTree>(); }

}  // namespace vorrel::recover
