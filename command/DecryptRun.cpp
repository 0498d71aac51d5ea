#include "command/DecryptRun.h"

#include <algorithm>

#include "command/ExitCodes.h"
#include "format/CipherOptions.h"
#include "format/Messages.h"
#include "framework/BlockCipher.h"
#include "framework/Helpers.h"
#include "framework/Registry.h"

namespace vorrel {

namespace {

int DecryptBody(Platform& platform, const std::string& input_path, const std::string& output_path, int32_t id,
                uint8_t mode, TCF_cipher& cipher, SecureBytes& passphrase, const BodySettings& settings) {
    std::unique_ptr<Stream> input = platform.OpenInput(input_path);
    std::array<uint8_t, kVerifierSize> verifier{};
    ReadVerifier(*input, verifier);
    const auto input_size = static_cast<uint64_t>(std::max<int64_t>(input->Size(), 0));

    const std::span<const uint8_t> secret(passphrase.data(), passphrase.size());
    const bool match = KeyAndTestVerifier(cipher, secret, mode, verifier);
    const BodyPlan plan = ChooseBody(cipher, input_size, Direction::kDecrypt, settings);
    std::vector<std::unique_ptr<TCF_blockcipher>> workers;
    if (match) workers = KeyedWorkers(id, plan.workers, secret, mode);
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
    const int code =
        RunBody(platform, cipher, std::move(workers), *input, *output, input_size, Direction::kDecrypt, plan);
    if (code != kExitOk) return code;

    input.reset();
    output->Commit();
    output.reset();
    cipher.Wipe();
    return kExitOk;
}

int Run(const std::vector<std::string>& args, Platform& platform, const BodySettings& settings) {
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

int RunDecryptCommand(const std::vector<std::string>& args, Platform& platform) {
    return RunDecryptCommand(args, platform, BodySettings{});
}

int RunDecryptCommand(const std::vector<std::string>& args, Platform& platform, const BodySettings& settings) {
    return RunWithFailureReport(
        [&settings](const std::vector<std::string>& a, Platform& p) { return Run(a, p, settings); }, args, platform);
}

}  // namespace vorrel
