#include "command/recover/RecoverBody.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "command/ExitCodes.h"
#include "command/Pipeline.h"
#include "format/FileFormat.h"
#include "framework/BlockCipher.h"
#include "framework/Registry.h"

namespace vorrel::recover {

namespace {

// The body's sink prints vorrel's percentage lines; here the run draws its own progress, so they are
// dropped and everything else goes to the real platform.
class QuietPlatform final : public Platform {
public:
    explicit QuietPlatform(Platform& real) : real_(real) {}
    void WriteText(std::string_view) override {}
    void ShowMessage(std::string_view) override {}
    bool FileExists(const std::string& path) override { return real_.FileExists(path); }
    std::string WhyNoFile(const std::string& path) override { return real_.WhyNoFile(path); }
    ReadOutcome ReadPassphrase(SecureBytes& passphrase) override { return real_.ReadPassphrase(passphrase); }
    std::unique_ptr<Stream> OpenInput(const std::string& path) override { return real_.OpenInput(path); }
    std::unique_ptr<OutputFile> CreateOutput(const std::string& path) override { return real_.CreateOutput(path); }
    int PendingSignal() override { return real_.PendingSignal(); }
    void WriteErrorText(std::string_view) override {}
    bool StandardInputIsTerminal() override { return real_.StandardInputIsTerminal(); }
    void RandomBytes(std::span<uint8_t> buffer) override { real_.RandomBytes(buffer); }
    std::unique_ptr<OutputFile> CreateNewOutput(const std::string& path) override {
        return real_.CreateNewOutput(path);
    }

private:
    Platform& real_;
};

// Counts what passes through to the output.
class CountingStream final : public Stream {
public:
    explicit CountingStream(Stream& target) : target_(target) {}
    std::ptrdiff_t Read(uint8_t*, std::size_t) override { return -1; }
    std::size_t Write(const uint8_t* buffer, std::size_t n) override {
        const std::size_t written = target_.Write(buffer, n);
        count_ += written;
        return written;
    }
    int64_t Size() const override { return static_cast<int64_t>(count_); }
    [[nodiscard]] uint64_t Count() const noexcept { return count_; }

private:
    Stream& target_;
    uint64_t count_ = 0;
};

std::unique_ptr<TCF_cipher> KeyedCipher(Stream& input, int32_t id, uint8_t mode, std::span<const uint8_t> passphrase) {
    std::unique_ptr<TCF_cipher> cipher = CreateCipherById(id);
    if (!cipher) return nullptr;
    std::array<uint8_t, kVerifierSize> verifier{};
    ReadVerifier(input, verifier);
    if (!KeyAndTestVerifier(*cipher, passphrase, mode, verifier)) {
        cipher->Wipe();
        return nullptr;
    }
    return cipher;
}

}  // namespace

BodyOutcome DecryptIdentifiedFile(Platform& platform, Stream& input, int32_t id, uint8_t mode,
                                  std::span<const uint8_t> passphrase, Stream& output, unsigned threads) {
    const auto input_size = static_cast<uint64_t>(std::max<int64_t>(input.Size(), 0));
    std::unique_ptr<TCF_cipher> cipher = KeyedCipher(input, id, mode, passphrase);
    if (!cipher) return {kExitWrongPassphrase, 0};
    CountingStream counted(output);
    // vorrel's own pipeline and policy within the threads this file may use. Threaded, the body runs a
    // reading thread and its transforming threads (one, or one per worker) beside the caller: 3 threads
    // without workers, workers + 2 with them. Below 3 it runs on the caller alone; workers are capped as
    // vorrel caps them.
    BodySettings settings;
    if (threads < 3) settings.min_input = UINT64_MAX;
    settings.workers = threads >= 4 ? std::min(threads - 2, kMaxBodyWorkers) : 1;
    const BodyPlan plan = ChooseBody(*cipher, input_size, Direction::kDecrypt, settings);
    std::vector<std::unique_ptr<TCF_blockcipher>> workers = KeyedWorkers(id, plan.workers, passphrase, mode);
    QuietPlatform quiet(platform);
    BodyOutcome outcome;
    outcome.code = RunBody(quiet, *cipher, std::move(workers), input, counted, input_size, Direction::kDecrypt, plan);
    cipher->Wipe();
    outcome.bytes = counted.Count();
    return outcome;
}

bool DecryptBodyHead(Stream& input, int32_t id, uint8_t mode, std::span<const uint8_t> passphrase, std::size_t limit,
                     std::vector<uint8_t>& plain, bool& whole_body) {
    std::unique_ptr<TCF_cipher> cipher = KeyedCipher(input, id, mode, passphrase);
    if (!cipher) return false;
    // The head goes through DecryptStream in the body's own slices, so the call sizes, and with them RC4's
    // keystream, are the body's.
    MemoryStream out;
    whole_body = false;
    while (out.Bytes().size() < limit) {
        const int32_t n = cipher->DecryptStream(input, out, kSliceSize);
        if (n < kSliceSize) {
            whole_body = true;
            break;
        }
    }
    cipher->Wipe();
    plain.assign(out.Bytes().begin(),
                 out.Bytes().begin() + static_cast<std::ptrdiff_t>(std::min(limit, out.Bytes().size())));
    return true;
}

}  // namespace vorrel::recover
