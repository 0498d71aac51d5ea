#include "command/DecryptFile.h"

#include <algorithm>
#include <array>
#include <vector>

#include "command/ExitCodes.h"
#include "format/FileFormat.h"
#include "framework/BlockCipher.h"
#include "framework/Registry.h"

namespace vorrel {

namespace {

// Counts what the output took.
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

// Wipes the instance however the body ends.
class WipeOnExit {
public:
    explicit WipeOnExit(TCF_cipher& cipher) : cipher_(cipher) {}
    ~WipeOnExit() { cipher_.Wipe(); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    TCF_cipher& cipher_;
};

}  // namespace

std::unique_ptr<TCF_cipher> KeyFromVerifier(Stream& input, int32_t id, uint8_t mode,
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

DecryptOutcome DecryptFile(Platform& platform, Stream& input, int32_t id, uint8_t mode,
                           std::span<const uint8_t> passphrase, const OpenPlaintext& output,
                           const BodySettings& settings, BodyProgress& progress) {
    const auto input_size = static_cast<uint64_t>(std::max<int64_t>(input.Size(), 0));
    const std::unique_ptr<TCF_cipher> cipher = KeyFromVerifier(input, id, mode, passphrase);
    if (!cipher) return {kExitWrongPassphrase, 0};
    const WipeOnExit wipe(*cipher);
    const BodyPlan plan = ChooseBody(*cipher, input_size, Direction::kDecrypt, settings);
    std::vector<std::unique_ptr<TCF_blockcipher>> workers = KeyedWorkers(id, plan.workers, passphrase, mode);
    Stream* plaintext = nullptr;
    try {
        plaintext = &output();
    } catch (...) {
        for (auto& worker : workers) worker->Wipe();  // the body would have wiped them
        throw;
    }
    CountingStream counted(*plaintext);
    DecryptOutcome outcome;
    outcome.code = RunBody(platform, *cipher, std::move(workers), input, counted, Direction::kDecrypt, plan, progress);
    outcome.bytes = counted.Count();
    return outcome;
}

}  // namespace vorrel
