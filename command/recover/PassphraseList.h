// The candidates a person types or lists: one from the prompt or standard input, or every line of a file.
#pragma once

#include <string>

#include "command/platform/Platform.h"
#include "search/CandidateSource.h"

namespace vorrel::recover {

/// A few candidates held in memory (wiped when it dies or is wiped), every match of a file worth finding.
class PassphraseList final : public CandidateSource {
public:
    PassphraseList() = default;
    explicit PassphraseList(std::vector<SecureBytes> candidates) : candidates_(std::move(candidates)) {}
    ~PassphraseList() override { Wipe(); }
    PassphraseList(const PassphraseList&) = delete;
    PassphraseList& operator=(const PassphraseList&) = delete;

    [[nodiscard]] std::unique_ptr<CandidateCursor> Begin(uint64_t skip = 0) const override;
    [[nodiscard]] std::optional<uint64_t> KnownTotal() const override { return candidates_.size(); }
    [[nodiscard]] bool FindsEveryMatch() const override { return true; }
    void Wipe() noexcept override;

    [[nodiscard]] const std::vector<SecureBytes>& Candidates() const noexcept { return candidates_; }

private:
    std::vector<SecureBytes> candidates_;
};

/// A passphrase file holds at most this many lines, of at most kMaxPassphraseBytes each, and this many
/// bytes in all: a few passphrases a person used, with room to spare.
inline constexpr std::size_t kMaxPassphraseFileLines = 65536;
inline constexpr uint64_t kMaxPassphraseFileBytes = uint64_t{16} << 20;

/// Every line of the file: a line feed ends a line and a carriage return just before it is dropped; every
/// other byte is kept as it is. There is no candidate after the final line feed. Throws EFOpenError,
/// EStreamError, or Exception past the limits above.
[[nodiscard]] std::unique_ptr<PassphraseList> ReadPassphraseFile(Platform& platform, const std::string& path);
/// The same rules over any stream read to its end (standard input, for "--passphrase-file -"); name stands
/// for it in the messages.
[[nodiscard]] std::unique_ptr<PassphraseList> ReadPassphraseList(Stream& input, const std::string& name);

/// One passphrase from the platform's prompt; null when a signal interrupted it.
[[nodiscard]] std::unique_ptr<PassphraseList> ReadOnePassphrase(Platform& platform);

}  // namespace vorrel::recover
