#include "support/FakePlatform.h"

#include <algorithm>
#include <cerrno>
#include <sstream>

#include "command/platform/PassphraseLine.h"
#include "format/Messages.h"

namespace vorrel::test {

namespace {

class FakeInput final : public Stream {
public:
    FakePlatform& platform;
    const FakePlatform::File& file;
    std::size_t position = 0;

    FakeInput(FakePlatform& p, const FakePlatform::File& f) : platform(p), file(f) {}
    std::ptrdiff_t Read(uint8_t* buffer, std::size_t n) override {
        platform.read_requests.push_back(n);
        const std::size_t count = std::min(n, file.bytes.size() - position);
        if (file.fail_read_at && position + count >= *file.fail_read_at && count > 0) {
            errno = EIO;  // as a failing disk reports it
            return -1;
        }
        std::copy_n(file.bytes.data() + position, count, buffer);
        position += count;
        return static_cast<std::ptrdiff_t>(count);
    }
    std::size_t Write(const uint8_t*, std::size_t) override { return 0; }
    int64_t Size() const override {
        return file.reported_size >= 0 ? file.reported_size : static_cast<int64_t>(file.bytes.size());
    }
};

class FakeOutput final : public OutputFile {
public:
    FakePlatform& platform;
    std::string path;
    std::vector<uint8_t> bytes;
    bool committed = false;

    bool replace;

    FakeOutput(FakePlatform& p, std::string target, bool may_replace)
        : platform(p), path(std::move(target)), replace(may_replace) {
        ++platform.temp_files_alive;
    }
    ~FakeOutput() override {
        if (!committed) --platform.temp_files_alive;
    }
    std::ptrdiff_t Read(uint8_t*, std::size_t) override { return -1; }
    std::size_t Write(const uint8_t* buffer, std::size_t n) override {
        std::size_t take = n;
        if (platform.fail_write_at)
            take = std::min(n, *platform.fail_write_at - std::min(*platform.fail_write_at, bytes.size()));
        bytes.insert(bytes.end(), buffer, buffer + take);
        platform.output_bytes_written += take;
        if (take < n) errno = ENOSPC;  // as a full disk reports it
        return take;
    }
    void Commit() override {
        if (!replace && platform.files.count(path) != 0) throw EFCreateError(path, SystemReason(EEXIST));
        platform.files[path] = FakePlatform::File::Holding(bytes);
        committed = true;
        --platform.temp_files_alive;
    }
};

class StringSource final : public ByteSource {
public:
    StringSource(const std::string& s, std::size_t& p) : text(s), position(p) {}
    int Next() override { return position < text.size() ? static_cast<uint8_t>(text[position++]) : kEnd; }
    const std::string& text;
    std::size_t& position;
};

}  // namespace

void FakePlatform::WriteText(std::string_view text) {
    (output_taken ? err : out).append(text);
    if (!text.empty() && text.back() == '\n' && text.find(kPrompt) == std::string_view::npos) ++progress_lines_;
}

bool FakePlatform::FileExists(const std::string& path) {
    auto it = files.find(path);
    return it != files.end() && !it->second.directory;
}

std::string FakePlatform::WhyNoFile(const std::string& path) {
    auto it = files.find(path);
    return SystemReason(it == files.end() ? ENOENT : it->second.directory ? EISDIR : 0);
}

ReadOutcome FakePlatform::ReadPassphrase(SecureBytes& passphrase) {
    if (passphrase_interrupted) return ReadOutcome::kInterrupted;
    StringSource source(passphrase_input, passphrase_position_);
    (void)ReadPassphraseLine(source, passphrase);
    return ReadOutcome::kDone;
}

std::unique_ptr<Stream> FakePlatform::OpenInput(const std::string& path) {
    auto it = files.find(path);
    if (it == files.end() || it->second.unreadable || it->second.directory)
        throw EFOpenError(path, SystemReason(it == files.end() ? ENOENT : it->second.directory ? EISDIR : EACCES));
    return std::make_unique<FakeInput>(*this, it->second);
}

std::unique_ptr<OutputFile> FakePlatform::CreateOutput(const std::string& path) {
    if (path.empty() || (fail_create && *fail_create == path) || (files.count(path) != 0 && files[path].directory))
        throw EFCreateError(path, SystemReason(path.empty() ? ENOENT : files.count(path) != 0 ? EISDIR : EACCES));
    return std::make_unique<FakeOutput>(*this, path, true);
}

std::unique_ptr<Stream> FakePlatform::TakeStandardOutput() {
    class Output final : public Stream {
    public:
        explicit Output(FakePlatform& platform) : platform_(platform) {}
        std::ptrdiff_t Read(uint8_t*, std::size_t) override { return -1; }
        std::size_t Write(const uint8_t* buffer, std::size_t n) override {
            std::vector<uint8_t>& bytes = platform_.plaintext_out;
            std::size_t take = n;
            if (platform_.fail_write_at)
                take = std::min(n, *platform_.fail_write_at - std::min(*platform_.fail_write_at, bytes.size()));
            bytes.insert(bytes.end(), buffer, buffer + take);
            if (take < n) errno = EPIPE;  // as a pipe whose reader has gone reports it
            return take;
        }
        int64_t Size() const override { return 0; }

    private:
        FakePlatform& platform_;
    };
    output_taken = true;
    return std::make_unique<Output>(*this);
}

std::unique_ptr<OutputFile> FakePlatform::CreateNewOutput(const std::string& path) {
    if (path.empty() || (fail_create && *fail_create == path) || files.count(path) != 0)
        throw EFCreateError(path, SystemReason(path.empty()             ? ENOENT
                                               : files.count(path) == 0 ? EACCES
                                               : files[path].directory  ? EISDIR
                                                                        : EEXIST));
    return std::make_unique<FakeOutput>(*this, path, false);
}

void FakePlatform::RandomBytes(std::span<uint8_t> buffer) {
    if (random_fails || random_bytes.size() < buffer.size()) throw ERandomError(kRandomUnavailable);
    std::copy_n(random_bytes.begin(), buffer.size(), buffer.begin());
}

int FakePlatform::PendingSignal() {
    return signal_after_writes >= 0 && progress_lines_ >= signal_after_writes ? signal_number : 0;
}

std::vector<std::string> FakePlatform::ProgressLines() const {
    std::vector<std::string> lines;
    const auto start = out.find(kPrompt);
    if (start == std::string::npos) return lines;
    std::istringstream rest(out.substr(start + std::string(kPrompt).size()));
    for (std::string line; std::getline(rest, line);) lines.push_back(line);
    return lines;
}

}  // namespace vorrel::test
