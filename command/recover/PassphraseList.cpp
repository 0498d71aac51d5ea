#include "command/recover/PassphraseList.h"

#include <array>

#include "command/Passphrase.h"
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

// The bytes of a stream one at a time, read in blocks that are wiped as they are used up.
class StreamBytes final : public ByteSource {
public:
    explicit StreamBytes(Stream& stream) : stream_(stream) {}
    ~StreamBytes() override { SecureWipe(buffer_.data(), buffer_.size()); }
    StreamBytes(const StreamBytes&) = delete;
    StreamBytes& operator=(const StreamBytes&) = delete;

    int Next() override {
        if (position_ == filled_) {
            SecureWipe(buffer_.data(), buffer_.size());
            const std::ptrdiff_t n = stream_.Read(buffer_.data(), buffer_.size());
            if (n < 0) return kError;
            if (n == 0) return kEnd;
            filled_ = static_cast<std::size_t>(n);
            position_ = 0;
        }
        return buffer_[position_++];
    }
    [[nodiscard]] bool AtEnd() {
        if (position_ < filled_) return false;
        const int c = Next();
        if (c >= 0) --position_;
        return c == kEnd;
    }

private:
    Stream& stream_;
    std::array<uint8_t, 4096> buffer_{};
    std::size_t filled_ = 0;
    std::size_t position_ = 0;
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
    StreamBytes bytes(*input);
    std::vector<SecureBytes> candidates;
    while (!bytes.AtEnd()) {
        SecureBytes line;
        if (ReadPassphraseLine(bytes, line) == LineOutcome::kError) {
            for (SecureBytes& c : candidates) SecureWipe(c.data(), c.size());
            throw EStreamError(kStreamReadError);
        }
        candidates.push_back(std::move(line));
    }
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
