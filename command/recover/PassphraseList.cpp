#include "command/recover/PassphraseList.h"

#include <array>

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
    std::unique_ptr<Stream> input = platform.OpenInput(path);
    std::vector<SecureBytes> candidates;
    SecureBytes line;
    std::array<uint8_t, 4096> buffer{};
    bool open_line = false;  // bytes after the last line feed
    for (;;) {
        const std::ptrdiff_t n = input->Read(buffer.data(), buffer.size());
        if (n < 0) {
            SecureWipe(buffer.data(), buffer.size());
            PassphraseList wiped(std::move(candidates));
            throw EStreamError(kStreamReadError);
        }
        if (n == 0) break;
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            const uint8_t byte = buffer[static_cast<std::size_t>(i)];
            if (byte != '\n') {
                line.push_back(byte);
                open_line = true;
                continue;
            }
            if (!line.empty() && line.back() == '\r') line.pop_back();
            candidates.push_back(std::move(line));
            line = SecureBytes();
            open_line = false;
        }
    }
    SecureWipe(buffer.data(), buffer.size());
    if (open_line) candidates.push_back(std::move(line));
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
