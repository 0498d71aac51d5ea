#include "command/DecryptRun.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>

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

void ReportWrongPassphrase(Platform& platform, const std::string& input_path) {
    platform.ShowMessage(kMessageWrongPassphrase);
    // A name that begins with '-' is given after "--", so the line can be pasted as it stands.
    platform.WriteErrorText(std::string(kTool) + ": the option or /cbc may be wrong; vorrel-identify " +
                            (input_path.starts_with('-') ? "-- " : "") + ShellQuoted(input_path) + " finds them\n");
}

void Wipe(SecureBytes& passphrase) {
    SecureWipe(passphrase.data(), passphrase.size());
    passphrase.clear();
}

// The file decrypted with the run's progress meter; the passphrase is wiped once the body is keyed, before
// the output is made.
DecryptOutcome DecryptWithMeter(Platform& platform, Stream& input, int32_t id, uint8_t mode, SecureBytes& passphrase,
                                const std::function<Stream&()>& make_output, const BodySettings& settings) {
    const auto open_output = [&]() -> Stream& {
        Wipe(passphrase);
        return make_output();
    };
    DecryptOutcome outcome;
    {
        ProgressMeter meter(platform, static_cast<uint64_t>(std::max<int64_t>(input.Size(), 0)), settings.quiet);
        outcome = DecryptFile(platform, input, id, mode, {passphrase.data(), passphrase.size()}, open_output, settings,
                              meter);
    }
    Wipe(passphrase);
    return outcome;
}

int DecryptBody(Platform& platform, const std::string& input_path, const std::string& output_path, int32_t id,
                uint8_t mode, SecureBytes& passphrase, const BodySettings& settings, Existing existing) {
    std::unique_ptr<Stream> input = platform.OpenInput(input_path);
    std::unique_ptr<OutputFile> output;
    const DecryptOutcome outcome = DecryptWithMeter(
        platform, *input, id, mode, passphrase,
        [&]() -> Stream& {
            // Created before the body, so an output that cannot be made fails before any work.
            output = platform.CreateOutput(output_path);
            return *output;
        },
        settings);
    if (outcome.code == kExitWrongPassphrase) {
        input.reset();
        ReportWrongPassphrase(platform, input_path);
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

// -c: the plaintext goes down standard output, and everything else the run writes to standard error. A pipe
// cannot be taken back, so a failure after the first byte is told by the exit status and a message there.
int DecryptToStandardOutput(const DecryptOptions& options, Platform& platform, BodySettings settings, int32_t id) {
    const std::string& input_path = options.rest[0];
    // On a terminal the plaintext would land in the scrollback (and binary bytes can drive the terminal).
    if (!options.force && platform.StandardOutputTerminal().terminal) {
        platform.WriteErrorText(std::string(kTool) +
                                ": standard output is a terminal: the plaintext is not written there (-f forces it)\n");
        return kExitUsage;
    }
    // Opened before the prompt, so standard output can be compared with it: appended to its own input, the run
    // would never end.
    std::unique_ptr<Stream> input = platform.OpenInput(input_path);
    const std::unique_ptr<Stream> output = platform.TakeStandardOutput();
    // On standard error from now on, and only for a person: a piped passphrase needs no prompt there.
    if (platform.StandardInputIsTerminal()) platform.WriteText(kPrompt);
    SecureBytes passphrase;
    if (platform.ReadPassphrase(passphrase) == ReadOutcome::kInterrupted)
        return kExitSignalBase + platform.PendingSignal();
    const uint8_t mode = ModeFromArgument(options.rest.size() > 2 ? std::string_view(options.rest[2]) : "");
    // Percent lines belong to scripts reading standard output, which now holds the plaintext: progress is
    // drawn only on a terminal's standard error.
    settings.quiet = settings.quiet || options.quiet || !platform.StandardOutputTerminal().terminal;
    const DecryptOutcome outcome = DecryptWithMeter(
        platform, *input, id, mode, passphrase, [&]() -> Stream& { return *output; }, settings);
    input.reset();
    if (outcome.code == kExitWrongPassphrase) ReportWrongPassphrase(platform, input_path);
    return outcome.code;
}

// What a failure of -c's output says: the pipe's reader must not take what it got for the whole.
std::optional<std::string> StandardOutputFailure(const std::exception& failure) {
    std::string reason;
    if (const auto* on_file = dynamic_cast<const EFileError*>(&failure);
        on_file != nullptr && on_file->Path() == kStandardOutputName) {
        return std::string(kTool) + ": cannot write the plaintext to standard output: " + on_file->Reason() + "\n";
    }
    const auto* on_stream = dynamic_cast<const EStreamError*>(&failure);
    if (on_stream == nullptr || std::string_view(on_stream->what()) != kStreamWriteError) return std::nullopt;
    return std::string(kTool) + ": writing the plaintext to standard output failed (" +
           (on_stream->SystemError() != 0 ? SystemReason(on_stream->SystemError()) : std::string("a short write")) +
           "): what was written is incomplete\n";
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
        // With -c nothing but plaintext may reach standard output.
        if (options.to_stdout) {
            platform.WriteErrorText(UsageText());
        } else {
            platform.WriteText(UsageText());
        }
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
    if (options.to_stdout) return DecryptToStandardOutput(options, platform, settings, id);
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
                         options.rest.empty() || options.to_stdout ? std::string() : MakeOutputName(options.rest[0])};
    try {
        return Decrypt(options, platform, settings);
    } catch (const std::exception& e) {
        // The original text follows on standard output from the general report; the reason goes beside it.
        if (platform.PendingSignal() == 0) {
            std::optional<std::string> message = options.to_stdout ? StandardOutputFailure(e) : std::nullopt;
            if (!message) message = FileFailureMessage(kTool, files, e);
            if (message) platform.WriteErrorText(*message);
        }
        throw;
    }
}

}  // namespace

int RunDecryptCommand(const std::vector<std::string>& args, Platform& platform) {
    return RunDecryptCommand(args, platform, BodySettings{});
}

int RunDecryptCommand(const std::vector<std::string>& args, Platform& platform, const BodySettings& settings) {
    // With -c standard output is the plaintext's: the general report goes to standard error.
    const ReportTo report_to = ParseDecryptOptions(args).to_stdout ? ReportTo::kError : ReportTo::kOutput;
    return RunWithFailureReport(
        [&settings](const std::vector<std::string>& a, Platform& p) { return Run(a, p, settings); }, args, platform,
        report_to);
}

}  // namespace vorrel
