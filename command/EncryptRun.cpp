/*
 * Encrypts one file under a passphrase into a new file beside it. RunEncryptCommand works out the
 * file names for failure messages and calls Run inside the file report; Run checks operands,
 * input, cipher and output name, and only then lets AskPassphrase prompt. The order matters from
 * there on: the verifier is written first, the body follows with the same cipher object, and
 * Commit comes last, only after the body returned kExitOk.
 */
#include "command/EncryptRun.h"

#include <algorithm>
#include <cerrno>

#include "command/ExitCodes.h"
#include "command/FailureReport.h"
#include "command/ToolInfo.h"
#include "format/CipherOptions.h"
#include "format/FileFormat.h"
#include "format/Messages.h"
#include "framework/Helpers.h"
#include "framework/Registry.h"

namespace vorrel {

namespace {

constexpr const char* kTool = "vorrel-encrypt";

// Twice on a terminal, where a typing error would lock the file for good; once from a pipe. An empty
// passphrase needs a typed confirmation, which a pipe cannot give. Returns kExitOk or the run's exit code.
int AskPassphrase(Platform& platform, SecureBytes& passphrase) {
    // False means the read did not finish; each caller then returns 128 plus the pending signal,
    // so signal 2 gives 130.
    auto ask = [&](const char* prompt, SecureBytes& into) {
        platform.WriteText(prompt);
        return platform.ReadPassphrase(into) == ReadOutcome::kDone;
    };
    // Decides two things below: whether the passphrase is repeated, and whether an empty one can
    // still be confirmed.
    const bool terminal = platform.StandardInputIsTerminal();
    if (!ask(kEncryptPrompt, passphrase)) return kExitSignalBase + platform.PendingSignal();
    if (terminal) {
        SecureBytes again;
        if (!ask(kRepeatPrompt, again)) return kExitSignalBase + platform.PendingSignal();
        // The sizes are compared first because BytesEqual gets a single length: with unequal sizes
        // it would compare only a prefix or read past the shorter buffer.
        const bool same = again.size() == passphrase.size() &&
                          BytesEqual(again.data(), passphrase.data(), static_cast<int32_t>(again.size()));
        if (!same) {
            platform.ShowMessage(kMessagePassphrasesDiffer);
            return kExitPassphraseMismatch;
        }
    }
    // Tested after the repeat, so on a terminal two empty entries match and then reach the
    // question below.
    if (passphrase.empty()) {
        if (!terminal) {
            platform.ShowMessage(kMessageEmptyFromPipe);
            return kExitEmptyPassphrase;
        }
        SecureBytes answer;
        if (!ask(kConfirmEmptyPrompt, answer)) return kExitSignalBase + platform.PendingSignal();
        if (!IsYesAnswer(AsText(answer))) {
            platform.ShowMessage(kMessageEmptyRefused);
            return kExitEmptyPassphrase;
        }
    }
    return kExitOk;
}

int Run(const std::vector<std::string>& args, Platform& platform, const BodySettings& settings) {
    if (args.size() < 2) {
        platform.WriteText(EncryptUsageText());
        return ToolUsageError(platform, kTool,
                              args.empty() ? "missing file operand" : "missing cipher option after '" + args[0] + "'",
                              kExitUsage);
    }
    // Three operands at most: file, cipher option and mode, so the fourth, args[3], is the first
    // one too many.
    if (args.size() > 3) return ToolUsageError(platform, kTool, "extra operand '" + args[3] + "'", kExitUsage);
    const std::string& input_path = args[0];
    if (!platform.FileExists(input_path)) {
        platform.WriteErrorText(FileMessage(kTool, "open", input_path, platform.WhyNoFile(input_path)));
        return kExitInputMissing;
    }
    // Unknown options give Id 0, which no class carries, as "/idea" gives 12.
    std::unique_ptr<TCF_cipher> cipher = CreateCipherById(SelectCipherId(args[1]));
    if (!cipher) {
        platform.ShowMessage(kMessageUnknownCipher);
        return kExitUnknownCipher;
    }
    const std::string output_path = MakeEncryptedName(input_path);
    // Checked before the prompt, so nobody types a passphrase twice for a run that must refuse;
    // EEXIST supplies the system's own wording for the reason.
    if (platform.FileExists(output_path)) {
        platform.WriteErrorText(FileMessage(kTool, "create", output_path, SystemReason(EEXIST)));
        return kExitOutputExists;
    }
    // Everything that can be refused is refused before the passphrase is typed.
    std::unique_ptr<Stream> input = platform.OpenInput(input_path);

    SecureBytes passphrase;
    if (const int code = AskPassphrase(platform, passphrase); code != kExitOk) return code;
    WipedArray<uint8_t, 8> verifier_half;
    platform.RandomBytes(std::span<uint8_t>(verifier_half.data));

    // Created only now, so a mismatch, a refused empty passphrase or an interrupted prompt returns
    // without having made a file.
    std::unique_ptr<OutputFile> output = platform.CreateNewOutput(output_path);
    const uint8_t mode = ModeFromArgument(args.size() > 2 ? std::string_view(args[2]) : std::string_view());
    // The verifier comes before the body in the output. RunBody below gets this same cipher and no
    // passphrase, so the cipher must not be replaced or wiped in between.
    WriteVerifier(*cipher, std::span<const uint8_t>(passphrase.data(), passphrase.size()), mode, verifier_half.data,
                  *output);
    // Nothing after the verifier needs the passphrase, so it does not stay in memory during a long
    // body. The wipe must precede clear(), after which size() is 0 and no byte would be
    // overwritten.
    SecureWipe(passphrase.data(), passphrase.size());
    passphrase.clear();

    // A negative size becomes 0 before the cast; -1 cast directly would turn into 2^64 - 1 and
    // mislead the choice of plan.
    const auto input_size = static_cast<uint64_t>(std::max<int64_t>(input->Size(), 0));
    // The one encrypting thread, between reading ahead and writing behind when the input is large.
    const BodyPlan plan = ChooseBody(*cipher, input_size, Direction::kEncrypt, settings);
    const int code = RunBody(platform, *cipher, {}, *input, *output, input_size, Direction::kEncrypt, plan);
    // Ahead of the check on code, so the key material goes whether the body succeeded or returned
    // a failure.
    cipher->Wipe();
    if (code != kExitOk) return code;
    input.reset();
    // Reached only when the whole body was written; the return above leaves the output
    // uncommitted.
    output->Commit();
    return kExitOk;
}

}  // namespace

int RunEncryptCommand(const std::vector<std::string>& args, Platform& platform) {
    return RunEncryptCommand(args, platform, BodySettings{});
}

int RunEncryptCommand(const std::vector<std::string>& args, Platform& platform, const BodySettings& settings) {
    // Names for messages only: Run derives the output path again from the same operand. Without
    // operands both stay empty, and Run reports the missing one.
    const RunFiles files{args.empty() ? std::string() : args[0],
                         args.empty() ? std::string() : MakeEncryptedName(args[0])};
    return RunWithFileReport(
        kTool, files, [&settings](const std::vector<std::string>& a, Platform& p) { return Run(a, p, settings); }, args,
        platform);
}

}  // namespace vorrel
