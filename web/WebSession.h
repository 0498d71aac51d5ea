// The page's decryption and identification, fed chunk by chunk from JavaScript.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Cipher.h"
#include "framework/SecureMemory.h"

namespace vorrel::web {

/// Outcomes reported to the page; the values are the command's exit codes.
enum class Outcome : int32_t { kOk = 0, kFailure = 1, kUnknownCipher = 3, kWrongPassphrase = 4, kNoMatch = 5 };

/// The command's text for an outcome ("" for kOk).
[[nodiscard]] const char* OutcomeMessage(Outcome outcome) noexcept;

/// The command's output name for an input name, "" when it does not end in ".enc".
[[nodiscard]] std::string OutputName(const std::string& input);

/// One option and mode that opens a verifier.
struct Match {
    int32_t option_index;  // into the command's option table
    uint8_t mode;          // 0 CBC, 2 block CFB
};

/// Every option and mode, in the command's order, whose key opens the verifier in head (its first 16 bytes;
/// missing bytes count as zero). Returns how many were written to matches. The passphrase is wiped.
[[nodiscard]] std::size_t Identify(std::span<uint8_t> passphrase, std::span<const uint8_t> head,
                                   std::span<Match> matches);

/// Name of an option of the table, nullptr past its end.
[[nodiscard]] const char* OptionName(int32_t option_index) noexcept;

/// True when a class carries the option's Id, so that the command can decrypt with it.
[[nodiscard]] bool HasCipherClass(std::string_view option);

/// The most JavaScript hands over in one Feed.
inline constexpr std::size_t kMaxChunk = std::size_t{1} << 20;

/// One decryption: Start, then Feed for each chunk of the file in order, then Finish. The body is decrypted
/// in the command's slices, so every chunking gives the command's plaintext. Plaintext lands in Output()
/// after each call and stays there until the next.
class DecryptSession {
public:
    DecryptSession();
    ~DecryptSession();
    DecryptSession(const DecryptSession&) = delete;
    DecryptSession& operator=(const DecryptSession&) = delete;

    /// Chooses the cipher and mode and keeps the passphrase until the verifier is tested; wipes the caller's
    /// copy. kUnknownCipher for an option the command refuses.
    [[nodiscard]] Outcome Start(std::string_view option, bool cbc, std::span<uint8_t> passphrase, uint64_t input_size);

    /// Where the next chunk of at most kMaxChunk bytes is to be written before Feed(n).
    [[nodiscard]] uint8_t* InputSpace() noexcept { return input_.data() + pending_; }
    /// Takes the n bytes written at InputSpace(). After kWrongPassphrase nothing more is decrypted.
    [[nodiscard]] Outcome Feed(std::size_t n);
    /// The end of the file: the last, short slice (and the verifier of a file shorter than it).
    [[nodiscard]] Outcome Finish();

    [[nodiscard]] std::span<const uint8_t> Output() const noexcept { return {output_.data(), output_size_}; }
    /// The command's percentage of the file consumed so far.
    [[nodiscard]] int64_t Percent() const noexcept;

    /// Wipes keys, passphrase and every buffer; the session can be started again.
    void Wipe() noexcept;

private:
    [[nodiscard]] Outcome TestVerifier();
    void DecryptSlice(std::size_t start, std::size_t available);

    std::unique_ptr<TCF_cipher> cipher_;
    SecureBytes passphrase_;
    std::vector<uint8_t> input_;   // pending ciphertext, then room for one chunk
    std::vector<uint8_t> output_;  // plaintext of the last call
    std::size_t pending_ = 0;
    std::size_t output_size_ = 0;
    uint8_t mode_ = 0;
    bool verified_ = false;
    bool failed_ = false;
    uint64_t input_size_ = 0;
    uint64_t consumed_ = 0;
};

}  // namespace vorrel::web
