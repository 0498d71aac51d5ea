#include "command/DecryptRun.h"

#include <algorithm>

#include "command/DecryptFile.h"
#include "command/ExitCodes.h"
#include "command/IdentifyRun.h"
#include "command/ToolInfo.h"
#include "format/CipherOptions.h"
#include "format/Messages.h"
#include "framework/BlockCipher.h"
#include "framework/Helpers.h"
#include "framework/Registry.h"

namespace vorrel {

namespace {

constexpr const char* kTool = "vorrel";

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// What happens to an output that exists already.
enum class Existing { kNone, kAsked, kNotice };

int DecryptBody(Platform& platform, const std::string& input_path, const std::string& output_path, int32_t id,
                uint8_t mode, SecureBytes& passphrase, const BodySettings& settings, Existing existing) {
    std::unique_ptr<Stream> input = platform.OpenInput(input_path);
    std::unique_ptr<OutputFile> output;
    const auto open_output = [&]() -> Stream& {
        SecureWipe(passphrase.data(), passphrase.size());
        passphrase.clear();
        // Created before the body, so an output that cannot be made fails before any work.
        output = platform.CreateOutput(output_path);
        return *output;
    };
    DecryptOutcome outcome;
    {
        ProgressMeter meter(platform, static_cast<uint64_t>(std::max<int64_t>(input->Size(), 0)), settings.quiet);
        outcome = DecryptFile(platform, *input, id, mode, {passphrase.data(), passphrase.size()}, open_output, settings,
                              meter);
    }
    SecureWipe(passphrase.data(), passphrase.size());
    passphrase.clear();
    if (outcome.code == kExitWrongPassphrase) {
        input.reset();
        platform.ShowMessage(kMessageWrongPassphrase);
        // A name that begins with '-' is given after "--", so the line can be pasted as it stands.
        platform.WriteErrorText(std::string(kTool) + ": the option or /cbc may be wrong; vorrel-identify " +
                                (input_path.starts_with('-') ? "-- " : "") + ShellQuoted(input_path) + " finds them\n");
        return kExitWrongPassphrase;
    }
    if (outcome.code != kExitOk) return outcome.code;

    input.reset();
    output->Commit();
    output.reset();
    // Scripts relied on the silent replacement; they keep it, with a trace of it.
    if (existing == Existing::kNotice)
        platform.WriteErrorText(std::string(kTool) + ": replaced " + Quoted(output_path) + "\n");
    return kExitOk;
}

// On a terminal a person answers; from a pipe or a script nobody could.
Existing AskAboutExisting(Platform& platform, const std::string& output_path, bool force, int& code) {
    code = kExitOk;
    if (output_path.empty() || !platform.RegularFileExists(output_path)) return Existing::kNone;
    if (force) return Existing::kAsked;
    if (!platform.StandardInputIsTerminal() || !platform.StandardErrorIsTerminal()) return Existing::kNotice;
    platform.WriteErrorText(std::string(kTool) + ": replace " + Quoted(output_path) + "? [y/N] ");
    SecureBytes answer;
    if (platform.ReadPassphrase(answer) == ReadOutcome::kInterrupted) {
        code = kExitSignalBase + platform.PendingSignal();
    } else if (!IsYesAnswer(AsText(answer))) {
        platform.WriteErrorText(std::string(kTool) + ": not replaced: " + Quoted(output_path) + "\n");
        code = kExitOutputExists;
    }
    return Existing::kAsked;
}

int Decrypt(const DecryptOptions& options, Platform& platform, BodySettings settings) {
    const std::vector<std::string>& args = options.rest;
    if (args.size() < 2) {
        platform.WriteText(UsageText());
        return kExitUsage;
    }
    if (!platform.FileExists(args[0])) {
        platform.ShowMessage(kMessageInputMissing);
        platform.WriteErrorText(FileMessage(kTool, "open", args[0], platform.WhyNoFile(args[0])));
        return kExitInputMissing;
    }
    // Everything that can be refused is refused before the passphrase is typed.
    const int32_t id = SelectCipherId(args[1]);
    if (id == 0 || !CreateCipherById(id)) {
        platform.ShowMessage(kMessageUnknownCipher);
        return kExitUnknownCipher;
    }
    const std::string output_path = MakeOutputName(args[0]);
    int code = kExitOk;
    const Existing existing = AskAboutExisting(platform, output_path, options.force, code);
    if (code != kExitOk) return code;

    platform.WriteText(kPrompt);
    SecureBytes passphrase;
    if (platform.ReadPassphrase(passphrase) == ReadOutcome::kInterrupted)
        return kExitSignalBase + platform.PendingSignal();
    const uint8_t mode = ModeFromArgument(args.size() > 2 ? std::string_view(args[2]) : std::string_view());
    settings.quiet = settings.quiet || options.quiet;
    return DecryptBody(platform, args[0], output_path, id, mode, passphrase, settings, existing);
}

int Run(const std::vector<std::string>& args, Platform& platform, const BodySettings& settings) {
    const DecryptOptions options = ParseDecryptOptions(args);
    if (!options.error.empty()) {
        platform.WriteErrorText(std::string(kTool) + ": " + options.error +
                                "\nTry 'vorrel --help' for more information.\n");
        return kExitUsage;
    }
    if (options.help) {
        platform.WriteText(DecryptHelpText());
        return kExitOk;
    }
    if (options.version) {
        platform.WriteText(std::string(kTool) + " " + std::string(ToolVersion()) + "\n");
        return kExitOk;
    }
    const RunFiles files{options.rest.empty() ? std::string() : options.rest[0],
                         options.rest.empty() ? std::string() : MakeOutputName(options.rest[0])};
    try {
        return Decrypt(options, platform, settings);
    } catch (const std::exception& e) {
        // The original text follows on standard output from the general report; the reason goes beside it.
        if (platform.PendingSignal() == 0) {
            if (const std::optional<std::string> message = FileFailureMessage(kTool, files, e))
                platform.WriteErrorText(*message);
        }
        throw;
    }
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
