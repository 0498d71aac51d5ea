// The only unit of the page that reaches into the command's code: the option table, the output name,
// the messages, the verifier test and the progress arithmetic are the command's own.
#include "web/WebSession.h"

#include <algorithm>
#include <cstring>

#include "ciphers/Algorithms.h"
#include "format/CipherOptions.h"
#include "format/FileFormat.h"
#include "format/Messages.h"
#include "framework/AlgorithmIds.h"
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

// The calls DecryptStream makes on a slice (one per piece, an empty one too, as RC4's keystream depends on
// them), but from the input straight into the output: its two copies per piece cost the module a tenth.
std::size_t DecryptSliceInto(TCF_cipher& cipher, const uint8_t* in, uint8_t* out, std::size_t available) {
    std::size_t done = 0;
    auto piece = [&](int32_t request) {
        const std::size_t count = std::min(static_cast<std::size_t>(request), available - done);
        cipher.Decrypt(in + done, out + done, static_cast<int32_t>(count));
        done += count;
    };
    ForEachStreamPiece(kSliceSize, piece);
    return done;
}

// The body's head as the session would decrypt it in this mode; false when the mode does not open it.
bool DecryptHead(std::span<const uint8_t> passphrase, uint8_t mode, std::span<const uint8_t> head,
                 std::vector<uint8_t>& plain) {
    const std::unique_ptr<TCF_cipher> cipher = CreateCipherById(idRC4);
    std::array<uint8_t, kVerifierSize> verifier{};
    std::copy_n(head.begin(), std::min(head.size(), verifier.size()), verifier.begin());
    const bool opens = cipher && KeyAndTestVerifier(*cipher, passphrase, mode, verifier);
    if (opens) {
        const std::span<const uint8_t> body = head.size() > kVerifierSize ? head.subspan(kVerifierSize) : head.first(0);
        plain.resize(std::min(body.size(), recover::kRc4HeadBytes));
        for (std::size_t start = 0; start < plain.size(); start += kSlice)
            static_cast<void>(DecryptSliceInto(*cipher, body.data() + start, plain.data() + start,
                                               std::min(kSlice, plain.size() - start)));
    }
    if (cipher) cipher->Wipe();
    return opens;
}

void WipeVector(std::vector<uint8_t>& bytes) {
    SecureWipe(bytes.data(), bytes.size());
    bytes.clear();
}

}  // namespace

Rc4Mode SettleRc4Mode(std::span<const uint8_t> passphrase, std::span<const uint8_t> head, bool whole_file) {
    EnsureAlgorithms();
    std::vector<uint8_t> cfb, cbc;
    const bool both = DecryptHead(passphrase, cmCFBblock, head, cfb) && DecryptHead(passphrase, cmCBC, head, cbc);
    Rc4Mode mode = Rc4Mode::kOneMode;
    if (both) {
        // The same rule and thresholds as vorrel-recover, over what the page would write in each mode.
        const bool whole_body = whole_file && head.size() <= kHeadBytes;
        switch (recover::ChooseRc4Candidate(cfb, cbc, whole_body).verdict) {
            case recover::Rc4Verdict::kFirst: mode = Rc4Mode::kCfb; break;
            case recover::Rc4Verdict::kSecond: mode = Rc4Mode::kCbc; break;
            case recover::Rc4Verdict::kSame: mode = Rc4Mode::kSame; break;
            case recover::Rc4Verdict::kUndecided: mode = Rc4Mode::kUndecided; break;
        }
    }
    WipeVector(cfb);
    WipeVector(cbc);
    return mode;
}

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

Identification Identify(std::span<uint8_t> passphrase, std::span<const uint8_t> head, bool whole_file,
                        std::span<Match> matches) {
    EnsureAlgorithms();
    std::array<uint8_t, kVerifierSize> verifier{};
    std::copy_n(head.begin(), std::min(head.size(), verifier.size()), verifier.begin());
    Identification found;
    for (const OptionMode& tried : kEveryOptionAndMode) {
        if (FreshCipherOpens(kCipherOptions[tried.option].id, passphrase, tried.mode, verifier) &&
            found.count < matches.size())
            matches[found.count++] = Match{static_cast<int32_t>(tried.option), tried.mode};
    }
    // As vorrel-recover: the content settles RC4's mode only when RC4's two modes are all that match.
    const bool rc4_pair = found.count == 2 && matches[0].option_index == matches[1].option_index &&
                          kCipherOptions[static_cast<std::size_t>(matches[0].option_index)].id == idRC4;
    if (rc4_pair) found.rc4 = SettleRc4Mode(passphrase, head, whole_file);
    SecureWipe(verifier.data(), verifier.size());
    SecureWipe(passphrase.data(), passphrase.size());
    return found;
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
    id_ = id;
    mode_ = ModeFromArgument(cbc ? kCbcOption : "");
    input_size_ = input_size;
    return Outcome::kOk;
}

Rc4Mode DecryptSession::SettleRc4(std::span<const uint8_t> head, bool whole_file) {
    if (!cipher_ || verified_ || pending_ > 0 || id_ != idRC4) return Rc4Mode::kOneMode;
    const Rc4Mode mode = SettleRc4Mode({passphrase_.data(), passphrase_.size()}, head, whole_file);
    if (mode == Rc4Mode::kCfb) mode_ = cmCFBblock;
    if (mode == Rc4Mode::kCbc) mode_ = cmCBC;
    return mode;
}

Outcome DecryptSession::SetCbc(bool cbc) {
    if (!cipher_ || verified_ || pending_ > 0) return Outcome::kFailure;
    mode_ = ModeFromArgument(cbc ? kCbcOption : "");
    return Outcome::kOk;
}

bool DecryptSession::Cbc() const noexcept { return mode_ == cmCBC; }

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

void DecryptSession::DecryptSlice(std::size_t start, std::size_t available) {
    output_size_ += DecryptSliceInto(*cipher_, input_.data() + start, output_.data() + output_size_, available);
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
    id_ = 0;
    mode_ = 0;
}

}  // namespace vorrel::web
