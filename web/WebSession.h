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

#include "format/FileFormat.h"
#include "format/Rc4Choice.h"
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

/// RC4's mode when the passphrase opens the verifier with both mode values (the values only set the first
/// entry of RC4's state, which the verifier rarely reaches), settled by vorrel-recover's rule.
enum class Rc4Mode : int32_t {
    kOneMode = 0,    ///< not RC4, or only one mode opens it: nothing to settle
    kCfb = 1,        ///< the content shows block CFB (the other mode's output is noise)
    kCbc = 2,        ///< the content shows CBC
    kSame = 3,       ///< the whole body decrypts to the same bytes in both modes
    kUndecided = 4,  ///< both remain possible: the content looks like noise in both (compressed, encrypted)
};

/// How much of the file the page reads for Identify and for settling RC4's mode.
inline constexpr std::size_t kHeadBytes = kVerifierSize + recover::kRc4HeadBytes;

/// For an RC4 file both of whose mode values the passphrase opens: recover's rule over the two decryptions
/// of the body's head, which follows the verifier in head (the file's first bytes, at most kHeadBytes);
/// whole_file says head is all of the file. kOneMode when one mode value or none opens it.
[[nodiscard]] Rc4Mode SettleRc4Mode(std::span<const uint8_t> passphrase, std::span<const uint8_t> head,
                                    bool whole_file);

struct Identification {
    std::size_t count = 0;            ///< matches written
    Rc4Mode rc4 = Rc4Mode::kOneMode;  ///< for the two RC4 matches, which one the content shows
};

/// Every option and mode, in the command's order, whose key opens the verifier at the start of head (the
/// file's first bytes, at most kHeadBytes; missing verifier bytes count as zero), with RC4's mode settled
/// when both of its modes match. The passphrase is wiped.
[[nodiscard]] Identification Identify(std::span<uint8_t> passphrase, std::span<const uint8_t> head, bool whole_file,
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

    /// After Start, before any Feed: for RC4 opened in both modes, the mode the content shows replaces the
    /// one asked for (kCfb, kCbc); on kUndecided it stays until SetCbc. head as for SettleRc4Mode.
    [[nodiscard]] Rc4Mode SettleRc4(std::span<const uint8_t> head, bool whole_file);
    /// The mode, before the verifier is tested (the user's answer when the content does not tell).
    [[nodiscard]] Outcome SetCbc(bool cbc);
    [[nodiscard]] bool Cbc() const noexcept;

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
    int32_t id_ = 0;
    uint8_t mode_ = 0;
    bool verified_ = false;
    bool failed_ = false;
    uint64_t input_size_ = 0;
    uint64_t consumed_ = 0;
};

}  // namespace vorrel::web
