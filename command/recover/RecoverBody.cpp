#include "command/recover/RecoverBody.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "command/DecryptRun.h"
#include "command/ExitCodes.h"
#include "command/ParallelBody.h"
#include "command/ReadAhead.h"
#include "command/SliceWriter.h"
#include "framework/BlockCipher.h"
#include "framework/Registry.h"

namespace vorrel::recover {

namespace {

constexpr uint64_t kLargeInput = uint64_t{16} << 20;  // vorrel's threshold for its threaded body
constexpr std::size_t kReadAheadBytes = std::size_t{256} << 10;

// The body's writer prints vorrel's percentage lines; here the run draws its own progress, so they are
// dropped and everything else goes to the real platform.
class QuietPlatform final : public Platform {
public:
    explicit QuietPlatform(Platform& real) : real_(real) {}
    void WriteText(std::string_view) override {}
    void ShowMessage(std::string_view) override {}
    bool FileExists(const std::string& path) override { return real_.FileExists(path); }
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

std::unique_ptr<TCF_cipher> KeyedCipher(Stream& input, int32_t id, uint8_t mode,
                                        std::span<const uint8_t> passphrase) {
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

BodyOutcome DecryptIdentifiedFile(Platform& platform, const std::string& input_path, int32_t id, uint8_t mode,
                                  std::span<const uint8_t> passphrase, Stream& output, unsigned threads) {
    std::unique_ptr<Stream> input = platform.OpenInput(input_path);
    const auto input_size = static_cast<uint64_t>(std::max<int64_t>(input->Size(), 0));
    std::unique_ptr<TCF_cipher> cipher = KeyedCipher(*input, id, mode, passphrase);
    if (!cipher) return {kExitWrongPassphrase, 0};
    CountingStream counted(output);
    BodyOutcome outcome;
    // The read-ahead and writer threads need two threads beside the caller, the workers one each.
    if (input_size >= kLargeInput && threads >= 3) {
        QuietPlatform quiet(platform);
        ParallelSettings settings;
        settings.min_input = kLargeInput;
        settings.workers = threads >= 5 ? threads - 3 : 1;
        std::vector<std::unique_ptr<TCF_blockcipher>> workers;
        auto* block = dynamic_cast<TCF_blockcipher*>(cipher.get());
        const unsigned count = block != nullptr ? ParallelWorkerCount(*cipher, input_size, settings) : 0;
        for (unsigned i = 0; i < count; ++i) {
            std::unique_ptr<TCF_cipher> instance = CreateCipherById(id);
            instance->InitFromPassphrase(passphrase);
            ApplyModeValue(*instance, mode);
            workers.push_back(std::unique_ptr<TCF_blockcipher>(dynamic_cast<TCF_blockcipher*>(instance.release())));
        }
        ReadAheadStream ahead(*input, kReadAheadBytes, 3);
        SliceWriter writer(quiet, counted, input_size, 0);
        outcome.code = workers.empty() ? DecryptSlicesBehind(*cipher, ahead, writer)
                                       : DecryptBodyInParallel(ahead, *block, std::move(workers), settings, writer);
    } else {
        int32_t n = 0;
        outcome.code = kExitOk;
        do {
            n = cipher->DecryptStream(*input, counted, kSliceSize);
            if (const int signal = platform.PendingSignal(); signal != 0) {
                outcome.code = kExitSignalBase + signal;
                break;
            }
        } while (n == kSliceSize);
    }
    cipher->Wipe();
    outcome.bytes = counted.Count();
    return outcome;
}

bool DecryptBodyHead(Stream& input, int32_t id, uint8_t mode, std::span<const uint8_t> passphrase,
                     std::size_t limit, std::vector<uint8_t>& plain, bool& whole_body) {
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
    plain.assign(out.Bytes().begin(), out.Bytes().begin() + static_cast<std::ptrdiff_t>(std::min(limit, out.Bytes().size())));
    return true;
}

}  // namespace vorrel::recover
