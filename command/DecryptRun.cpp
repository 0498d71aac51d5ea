#include "command/DecryptRun.h"

#include <algorithm>
#include <new>

#include "ciphers/RC4.h"
#include "command/CommandLine.h"
#include "command/ExitCodes.h"
#include "command/Messages.h"
#include "command/ParallelBody.h"
#include "command/ReadAhead.h"
#include "command/SliceWriter.h"
#include "framework/BlockCipher.h"
#include "framework/Helpers.h"
#include "framework/Registry.h"

namespace vorrel {

int64_t ProgressPercent(uint64_t done, uint64_t total) noexcept {
    if (total == 0) return 0;
    // done * 100 as a 128-bit value in two words, then a bitwise long division by total.
    const uint64_t lo_part = (done & 0xFFFFFFFFU) * 100U;
    const uint64_t hi_part = (done >> 32) * 100U + (lo_part >> 32);
    uint64_t high = hi_part >> 32;
    uint64_t low = (hi_part << 32) | (lo_part & 0xFFFFFFFFU);
    uint64_t quotient = 0, remainder = 0;
    for (int bit = 127; bit >= 0; --bit) {
        const uint64_t next = bit >= 64 ? (high >> (bit - 64)) & 1U : (low >> bit) & 1U;
        const bool carry = (remainder >> 63) != 0;
        remainder = (remainder << 1) | next;
        if (carry || remainder >= total) {
            remainder -= total;
            if (bit < 64) quotient |= uint64_t{1} << bit;
        }
    }
    return static_cast<int64_t>(quotient);
}

void ApplyModeValue(TCF_cipher& cipher, uint8_t mode) {
    if (auto* block = dynamic_cast<TCF_blockcipher*>(&cipher)) {
        block->CipherMode = static_cast<TCF_ciphermode>(mode);
    } else if (auto* rc4 = dynamic_cast<TCF_rc4*>(&cipher)) {
        rc4->SetFirstStateEntry(mode);  // the mode value reaches RC4's state; stored files rely on it
    }
}

void ReadVerifier(Stream& input, std::array<uint8_t, kVerifierSize>& verifier) {
    if (input.Read(verifier.data(), verifier.size()) < 0) throw EStreamError(kStreamReadError);
}

bool KeyAndTestVerifier(TCF_cipher& cipher, std::span<const uint8_t> passphrase, uint8_t mode,
                        std::array<uint8_t, kVerifierSize>& verifier) {
    cipher.InitFromPassphrase(passphrase);
    ApplyModeValue(cipher, mode);
    // In place and in one 16-byte call: RC4's keystream and the chaining state depend on the call sizes.
    cipher.Decrypt(verifier.data(), verifier.data(), static_cast<int32_t>(verifier.size()));
    const bool match = BytesEqual(verifier.data(), verifier.data() + 8, 8);
    SecureWipe(verifier.data(), verifier.size());
    return match;
}

namespace {

constexpr std::size_t kReadAheadBytes = std::size_t{256} << 10;  // per chunk, three chunks

// Instances for the parallel body, each keyed and set like the first; none when the body stays sequential.
std::vector<std::unique_ptr<TCF_blockcipher>> ParallelWorkers(int32_t id, const TCF_cipher& cipher,
                                                               std::span<const uint8_t> passphrase, uint8_t mode,
                                                               uint64_t input_size, const ParallelSettings& settings) {
    std::vector<std::unique_ptr<TCF_blockcipher>> workers;
    const unsigned count = ParallelWorkerCount(cipher, input_size, settings);
    for (unsigned i = 0; i < count; ++i) {
        std::unique_ptr<TCF_cipher> instance = CreateCipherById(id);
        auto* block = dynamic_cast<TCF_blockcipher*>(instance.get());
        if (block == nullptr) return {};
        workers.push_back(std::unique_ptr<TCF_blockcipher>(static_cast<TCF_blockcipher*>(instance.release())));
        block->InitFromPassphrase(passphrase);
        ApplyModeValue(*block, mode);
    }
    return workers;
}

int DecryptBody(Platform& platform, const std::string& input_path, const std::string& output_path, int32_t id,
                uint8_t mode, TCF_cipher& cipher, SecureBytes& passphrase, const ParallelSettings& settings) {
    std::unique_ptr<Stream> input = platform.OpenInput(input_path);
    std::array<uint8_t, kVerifierSize> verifier{};
    ReadVerifier(*input, verifier);
    const auto input_size = static_cast<uint64_t>(std::max<int64_t>(input->Size(), 0));

    const std::span<const uint8_t> secret(passphrase.data(), passphrase.size());
    const bool match = KeyAndTestVerifier(cipher, secret, mode, verifier);
    std::vector<std::unique_ptr<TCF_blockcipher>> workers;
    if (match) workers = ParallelWorkers(id, cipher, secret, mode, input_size, settings);
    SecureWipe(passphrase.data(), passphrase.size());
    passphrase.clear();
    if (!match) {
        input.reset();
        cipher.Wipe();
        platform.ShowMessage(kMessageWrongPassphrase);
        return kExitWrongPassphrase;
    }

    // Created before the body, so an output that cannot be made fails before any work.
    std::unique_ptr<OutputFile> output = platform.CreateOutput(output_path);
    int code = kExitOk;
    if (input_size > 0 && input_size >= settings.min_input) {
        // A large input is read ahead on one thread and written on another; small ones and pipes take the
        // plain loop. Both stop before the output goes.
        ReadAheadStream ahead(*input, kReadAheadBytes, 3);
        SliceWriter writer(platform, *output, input_size, 0);
        code = workers.empty() ? DecryptSlicesBehind(cipher, ahead, writer)
                               : DecryptBodyInParallel(ahead, dynamic_cast<TCF_blockcipher&>(cipher),
                                                       std::move(workers), settings, writer);
    } else {
        uint64_t running_total = 0;
        code = DecryptSlices(platform, cipher, *input, *output, input_size, running_total);
    }
    if (code != kExitOk) return code;

    input.reset();
    output->Commit();
    output.reset();
    cipher.Wipe();
    return kExitOk;
}

int Run(const std::vector<std::string>& args, Platform& platform, const ParallelSettings& settings) {
    if (args.size() < 2) {
        platform.WriteText(UsageText());
        return kExitUsage;
    }
    if (!platform.FileExists(args[0])) {
        platform.ShowMessage(kMessageInputMissing);
        return kExitInputMissing;
    }
    platform.WriteText(kPrompt);
    SecureBytes passphrase;
    if (platform.ReadPassphrase(passphrase) == ReadOutcome::kInterrupted)
        return kExitSignalBase + platform.PendingSignal();

    const int32_t id = SelectCipherId(args[1]);
    if (id == 0) {
        platform.ShowMessage(kMessageUnknownCipher);
        return kExitUnknownCipher;
    }
    const std::string output_path = MakeOutputName(args[0]);
    std::unique_ptr<TCF_cipher> cipher = CreateCipherById(id);
    if (!cipher) {
        platform.ShowMessage(kMessageUnknownCipher);
        return kExitUnknownCipher;
    }
    const uint8_t mode = ModeFromArgument(args.size() > 2 ? std::string_view(args[2]) : std::string_view());
    return DecryptBody(platform, args[0], output_path, id, mode, *cipher, passphrase, settings);
}

}  // namespace

int DecryptSlices(Platform& platform, TCF_cipher& cipher, Stream& in, Stream& out, uint64_t input_size,
                  uint64_t& running_total) {
    int32_t n = 0;
    do {
        n = cipher.DecryptStream(in, out, kSliceSize);
        running_total += static_cast<uint64_t>(n);
        platform.WriteText(std::to_string(ProgressPercent(running_total, input_size)) + "\n");
        if (const int signal = platform.PendingSignal(); signal != 0) return kExitSignalBase + signal;
    } while (n == kSliceSize);
    return kExitOk;
}

int RunDecryptCommand(const std::vector<std::string>& args, Platform& platform) {
    return RunDecryptCommand(args, platform, ParallelSettings{});
}

int RunDecryptCommand(const std::vector<std::string>& args, Platform& platform, const ParallelSettings& settings) {
    return RunWithFailureReport(
        [&settings](const std::vector<std::string>& a, Platform& p) { return Run(a, p, settings); }, args, platform);
}

int RunWithFailureReport(const std::function<int(const std::vector<std::string>&, Platform&)>& run,
                         const std::vector<std::string>& args, Platform& platform, ReportTo report_to) {
    auto report = [&](const std::string& text) {
        if (const int signal = platform.PendingSignal(); signal != 0) return kExitSignalBase + signal;
        if (report_to == ReportTo::kError) {
            platform.WriteErrorText(text);
        } else {
            platform.WriteText(text);
        }
        return kExitFailure;
    };
    try {
        return run(args, platform);
    } catch (const Exception& e) {
        return report(std::string("Exception ") + e.ClassName() + ": " + e.what() + "\n");
    } catch (const std::bad_alloc&) {
        throw;  // reported by the start-up once unwinding has freed the run's memory and files
    } catch (const std::exception& e) {
        return report(std::string("Exception: ") + e.what() + "\n");
    }
}

void WriteVerifier(TCF_cipher& cipher, std::span<const uint8_t> passphrase, uint8_t mode,
                   const std::array<uint8_t, 8>& verifier_half, Stream& out) {
    cipher.InitFromPassphrase(passphrase);
    ApplyModeValue(cipher, mode);
    std::array<uint8_t, kVerifierSize> verifier{};
    std::copy(verifier_half.begin(), verifier_half.end(), verifier.begin());
    std::copy(verifier_half.begin(), verifier_half.end(), verifier.begin() + 8);
    // One 16-byte call: RC4's keystream and the chaining state the body continues depend on it.
    cipher.Encrypt(verifier.data(), verifier.data(), static_cast<int32_t>(verifier.size()));
    const bool written = out.Write(verifier.data(), verifier.size()) == verifier.size();
    SecureWipe(verifier.data(), verifier.size());
    if (!written) throw EStreamError(kStreamWriteError);
}

bool EncryptBody(TCF_cipher& cipher, Stream& in, Stream& out, const std::function<bool(uint64_t)>& after_slice) {
    uint64_t running_total = 0;
    int32_t n = 0;
    do {
        n = cipher.EncryptStream(in, out, kSliceSize);
        running_total += static_cast<uint64_t>(n);
        if (after_slice && !after_slice(running_total)) return false;
    } while (n == kSliceSize);
    return true;
}

void EncryptToFormat(TCF_cipher& cipher, std::span<const uint8_t> passphrase, uint8_t mode,
                     const std::array<uint8_t, 8>& verifier_half, Stream& in, Stream& out) {
    WriteVerifier(cipher, passphrase, mode, verifier_half, out);
    (void)EncryptBody(cipher, in, out);
    cipher.Wipe();
}

}  // namespace vorrel
