// The only unit of the page that reaches into the command's code: the option table, the output name,
// the messages, the verifier test and the progress arithmetic are the command's own.
#include "web/WebSession.h"

#include <algorithm>
#include <cstring>

#include "ciphers/Algorithms.h"
#include "format/CipherOptions.h"
#include "format/FileFormat.h"
#include "format/Messages.h"
#include "framework/BlockCipher.h"
#include "framework/Registry.h"

namespace vorrel::web {

namespace {

// The module has no main to start the registry; whoever else emptied it, fill it again.
void EnsureAlgorithms() {
    if (CipherRegistryHead() == nullptr) StartUpAlgorithms();
}

constexpr std::size_t kSlice = static_cast<std::size_t>(kSliceSize);
// Pending bytes stay below a slice (plus the verifier before it is tested); a chunk goes after them.
constexpr std::size_t kInputRoom = kSlice + kVerifierSize + kMaxChunk;
constexpr std::size_t kOutputRoom = kSlice + kMaxChunk;

}  // namespace

const char* OutcomeMessage(Outcome outcome) noexcept {
    switch (outcome) {
        case Outcome::kOk: return "";
        case Outcome::kUnknownCipher: return kMessageUnknownCipher;
        case Outcome::kWrongPassphrase: return kMessageWrongPassphrase;
        case Outcome::kNoMatch: return kMessageNoMatch;
        case Outcome::kFailure: break;
    }
    return "Exception: the decryption failed";
}

std::string OutputName(const std::string& input) { return MakeOutputName(input); }

const char* OptionName(int32_t option_index) noexcept {
    if (option_index < 0 || static_cast<std::size_t>(option_index) >= kCipherOptions.size()) return nullptr;
    return kCipherOptions[static_cast<std::size_t>(option_index)].option;
}

bool HasCipherClass(std::string_view option) {
    EnsureAlgorithms();
    const int32_t id = SelectCipherId(option);
    return id != 0 && CreateCipherById(id) != nullptr;
}

std::size_t Identify(std::span<uint8_t> passphrase, std::span<const uint8_t> head, std::span<Match> matches) {
    EnsureAlgorithms();
    std::array<uint8_t, kVerifierSize> verifier{};
    std::copy_n(head.begin(), std::min(head.size(), verifier.size()), verifier.begin());
    std::size_t count = 0;
    for (const OptionMode& tried : kEveryOptionAndMode) {
        if (FreshCipherOpens(kCipherOptions[tried.option].id, passphrase, tried.mode, verifier) &&
            count < matches.size())
            matches[count++] = Match{static_cast<int32_t>(tried.option), tried.mode};
    }
    SecureWipe(verifier.data(), verifier.size());
    SecureWipe(passphrase.data(), passphrase.size());
    return count;
}

DecryptSession::DecryptSession() : input_(kInputRoom), output_(kOutputRoom) {}

DecryptSession::~DecryptSession() { Wipe(); }

Outcome DecryptSession::Start(std::string_view option, bool cbc, std::span<uint8_t> passphrase, uint64_t input_size) {
    EnsureAlgorithms();
    Wipe();
    passphrase_.assign(passphrase.begin(), passphrase.end());
    SecureWipe(passphrase.data(), passphrase.size());
    const int32_t id = SelectCipherId(option);
    cipher_ = id == 0 ? nullptr : CreateCipherById(id);
    if (!cipher_) {
        Wipe();
        failed_ = true;
        return Outcome::kUnknownCipher;
    }
    mode_ = ModeFromArgument(cbc ? kCbcOption : "");
    input_size_ = input_size;
    return Outcome::kOk;
}

Outcome DecryptSession::TestVerifier() {
    std::array<uint8_t, kVerifierSize> verifier{};
    std::copy_n(input_.begin(), std::min(pending_, verifier.size()), verifier.begin());
    const bool match =
        KeyAndTestVerifier(*cipher_, std::span<const uint8_t>(passphrase_.data(), passphrase_.size()), mode_, verifier);
    SecureWipe(passphrase_.data(), passphrase_.size());
    passphrase_.clear();
    verified_ = true;
    if (match) return Outcome::kOk;
    Wipe();
    failed_ = true;
    return Outcome::kWrongPassphrase;
}

// The calls DecryptStream makes on a slice (one per piece, an empty one too, as RC4's keystream depends on
// them), but from the input straight into the output: its two copies per piece cost the module a tenth.
void DecryptSession::DecryptSlice(std::size_t start, std::size_t available) {
    const uint8_t* in = input_.data() + start;
    uint8_t* out = output_.data() + output_size_;
    std::size_t done = 0;
    auto piece = [&](int32_t request) {
        const std::size_t count = std::min(static_cast<std::size_t>(request), available - done);
        cipher_->Decrypt(in + done, out + done, static_cast<int32_t>(count));
        done += count;
    };
    ForEachStreamPiece(kSliceSize, piece);
    output_size_ += done;
}

Outcome DecryptSession::Feed(std::size_t n) {
    output_size_ = 0;
    if (failed_ || !cipher_ || n > kMaxChunk) {
        Wipe();
        failed_ = true;
        return Outcome::kFailure;
    }
    pending_ += n;
    consumed_ += n;
    std::size_t start = 0;
    if (!verified_) {
        if (pending_ < kVerifierSize) return Outcome::kOk;
        if (const Outcome outcome = TestVerifier(); outcome != Outcome::kOk) return outcome;
        start = kVerifierSize;
    }
    // Whole slices only: the last, short one waits for Finish, as the command's loop ends on it.
    for (; pending_ - start >= kSlice; start += kSlice) DecryptSlice(start, kSlice);
    std::memmove(input_.data(), input_.data() + start, pending_ - start);
    pending_ -= start;
    return Outcome::kOk;
}

Outcome DecryptSession::Finish() {
    output_size_ = 0;
    if (failed_ || !cipher_) {
        Wipe();
        failed_ = true;
        return Outcome::kFailure;
    }
    std::size_t start = 0;
    if (!verified_) {
        // Shorter than the verifier: the missing bytes are zero, as the command reads them.
        if (const Outcome outcome = TestVerifier(); outcome != Outcome::kOk) return outcome;
        start = std::min(pending_, kVerifierSize);
    }
    DecryptSlice(start, pending_ - start);
    pending_ = 0;
    cipher_->Wipe();
    cipher_.reset();
    return Outcome::kOk;
}

int64_t DecryptSession::Percent() const noexcept { return ProgressPercent(consumed_, input_size_); }

void DecryptSession::Wipe() noexcept {
    if (cipher_) cipher_->Wipe();
    cipher_.reset();
    SecureWipe(passphrase_.data(), passphrase_.size());
    passphrase_.clear();
    SecureWipe(input_.data(), input_.size());
    SecureWipe(output_.data(), output_.size());
    pending_ = output_size_ = 0;
    verified_ = failed_ = false;
    consumed_ = input_size_ = 0;
    mode_ = 0;
}

}  // namespace vorrel::web
