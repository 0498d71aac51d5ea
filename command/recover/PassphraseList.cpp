#include "command/recover/PassphraseList.h"

#include <array>

#include "command/platform/PassphraseLine.h"
#include "framework/Cipher.h"

namespace vorrel::recover {

namespace {

class ListCursor final : public CandidateCursor {
public:
    ListCursor(const std::vector<SecureBytes>& candidates, uint64_t next) : candidates_(candidates), next_(next) {}
    bool Next(CandidateBatch& batch, std::size_t limit) override {
        batch.Clear();
        batch.first = next_;
        while (next_ < candidates_.size() && batch.candidates.size() < std::max<std::size_t>(limit, 1))
            batch.candidates.push_back(candidates_[static_cast<std::size_t>(next_++)]);
        return !batch.candidates.empty();
    }

private:
    const std::vector<SecureBytes>& candidates_;
    uint64_t next_;
};

}  // namespace

std::unique_ptr<CandidateCursor> PassphraseList::Begin(uint64_t skip) const {
    return std::make_unique<ListCursor>(candidates_, skip);
}

void PassphraseList::Wipe() noexcept {
    for (SecureBytes& candidate : candidates_) {
        SecureWipe(candidate.data(), candidate.size());
        candidate.clear();
    }
    candidates_.clear();
}

std::unique_ptr<PassphraseList> ReadPassphraseFile(Platform& platform, const std::string& path) {
    const std::unique_ptr<Stream> input = platform.OpenInput(path);
    return ReadPassphraseList(*input, path);
}

std::unique_ptr<PassphraseList> ReadPassphraseList(Stream& input, const std::string& name) {
    std::vector<SecureBytes> candidates;
    SecureBytes line;
    std::array<uint8_t, 4096> buffer{};
    bool open_line = false;  // bytes after the last line feed
    uint64_t total = 0;
    // Everything read so far is wiped before the failure leaves.
    const auto fail = [&](auto failure) {
        SecureWipe(buffer.data(), buffer.size());
        PassphraseList wiped(std::move(candidates));
        throw failure;
    };
    // Bounded, so that a device or an endless pipe named as the list ends the run instead of filling memory.
    const auto add = [&] {
        if (candidates.size() == kMaxPassphraseFileLines)
            fail(Exception(name + ": more than " + std::to_string(kMaxPassphraseFileLines) +
                           " lines (a long list is for --wordlist)"));
        candidates.push_back(std::move(line));
        line = SecureBytes();
    };
    for (;;) {
        const std::ptrdiff_t n = input.Read(buffer.data(), buffer.size());
        if (n < 0) fail(EStreamError(kStreamReadError));
        if (n == 0) break;
        total += static_cast<uint64_t>(n);
        if (total > kMaxPassphraseFileBytes)
            fail(Exception(name + ": more than " + std::to_string(kMaxPassphraseFileBytes) +
                           " bytes (a long list is for --wordlist)"));
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            const uint8_t byte = buffer[static_cast<std::size_t>(i)];
            if (byte != '\n') {
                if (line.size() == kMaxPassphraseBytes)
                    fail(Exception(name + ": line " + std::to_string(candidates.size() + 1) + " has more than " +
                                   std::to_string(kMaxPassphraseBytes) + " bytes"));
                line.push_back(byte);
                open_line = true;
                continue;
            }
            if (!line.empty() && line.back() == '\r') line.pop_back();
            add();
            open_line = false;
        }
    }
    SecureWipe(buffer.data(), buffer.size());
    if (open_line) add();
    return std::make_unique<PassphraseList>(std::move(candidates));
}

std::unique_ptr<PassphraseList> ReadOnePassphrase(Platform& platform) {
    SecureBytes passphrase;
    if (platform.ReadPassphrase(passphrase) == ReadOutcome::kInterrupted) return nullptr;
    std::vector<SecureBytes> candidates;
    candidates.push_back(std::move(passphrase));
    return std::make_unique<PassphraseList>(std::move(candidates));
}

}  // namespace vorrel::recover
