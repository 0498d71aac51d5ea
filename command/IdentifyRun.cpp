/*
 * Finds which cipher options and modes accept a passphrase for a file by trying them all against
 * the verifier at its start. RunIdentifyCommand wraps Identify in the file report; Identify reads
 * the passphrase, then the verifier, and prints a line from DecryptCommandLine for each
 * combination that opens it. ShellQuoted keeps the file name a single shell word in those lines.
 */
#include "command/IdentifyRun.h"

#include <memory>

#include "command/ExitCodes.h"
#include "command/FailureReport.h"
#include "command/ToolInfo.h"
#include "format/CipherOptions.h"
#include "format/FileFormat.h"
#include "format/Messages.h"
#include "framework/BlockCipher.h"

namespace vorrel {

namespace {

constexpr const char* kTool = "vorrel-identify";

// Spelled out as ASCII ranges, so the locale has no say and bytes outside ASCII count as unsafe,
// which merely gets the word quoted.
bool ShellSafe(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_-+./,:@%=").find(c) != std::string_view::npos;
}

}  // namespace

// The printed line is meant to be pasted: a name with spaces or shell syntax must stay one word, inert.
std::string ShellQuoted(const std::string& word) {
    // An empty word must come out as '' because unquoted it would vanish from the line and shift
    // the operands after it.
    bool safe = !word.empty() && word[0] != '~';
    for (char c : word) safe = safe && ShellSafe(c);
    if (safe) return word;
    std::string quoted = "'";
    for (char c : word) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and the quoting reopened: it's becomes 'it'\''s'.
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

namespace {

int Identify(const std::vector<std::string>& args, Platform& platform) {
    if (args.empty()) {
        platform.WriteText(IdentifyUsageText());
        return ToolUsageError(platform, kTool, "missing file operand", kExitUsage);
    }
    if (args.size() > 1) return ToolUsageError(platform, kTool, "extra operand '" + args[1] + "'", kExitUsage);
    const std::string& input_path = args[0];
    if (!platform.FileExists(input_path)) {
        platform.WriteErrorText(FileMessage(kTool, "open", input_path, platform.WhyNoFile(input_path)));
        return kExitInputMissing;
    }
    // The line break puts every match on a line of its own, whether the passphrase came from a pipe or not.
    platform.WriteText(std::string(kPrompt) + "\n");
    SecureBytes passphrase;
    if (platform.ReadPassphrase(passphrase) == ReadOutcome::kInterrupted)
        return kExitSignalBase + platform.PendingSignal();

    std::array<uint8_t, kVerifierSize> verifier{};
    {
        // The inner scope closes the file before the search, which works on the verifier alone.
        std::unique_ptr<Stream> input = platform.OpenInput(input_path);
        ReadVerifier(*input, verifier);
    }
    const std::span<const uint8_t> passphrase_bytes(passphrase.data(), passphrase.size());
    bool found = false;
    // The loop goes on after a match, because so short a test may fit more than one combination
    // and each is worth printing.
    for (const OptionMode& tried : kEveryOptionAndMode) {
        const CipherOption& entry = kCipherOptions[tried.option];
        if (FreshCipherOpens(entry.id, passphrase_bytes, tried.mode, verifier)) {
            platform.WriteText(DecryptCommandLine(input_path, entry.option, tried.mode) + "\n");
            found = true;
        }
        // Polled after each try, so an interrupt need not wait for the whole table; lines already
        // printed stay.
        if (const int signal = platform.PendingSignal(); signal != 0) return kExitSignalBase + signal;
    }
    SecureWipe(passphrase.data(), passphrase.size());
    passphrase.clear();
    if (!found) {
        platform.ShowMessage(kMessageNoMatch);
        return kExitNoMatch;
    }
    return kExitOk;
}

}  // namespace

std::string IdentifyUsageText() {
    return "vorrel-identify 1.0: finds the cipher option and mode of a file from its passphrase\n"
           "usage: vorrel-identify file.ext.enc\n"
           "prints each command line that decrypts the file, for example: vorrel file.ext.enc /twofish /cbc\n";
}

std::string DecryptCommandLine(const std::string& input, const char* option, uint8_t mode) {
    // For the name "my file.enc", option "/twofish" and cmCBC the result is: vorrel 'my file.enc'
    // /twofish /cbc. Any other mode adds no word.
    std::string line = "vorrel " + ShellQuoted(input) + " " + option;
    if (mode == cmCBC) line += std::string(" ") + kCbcOption;
    return line;
}

int RunIdentifyCommand(const std::vector<std::string>& args, Platform& platform) {
    // The output name is empty because this tool makes no file, so a stream's write failure falls
    // through to the general report.
    return RunWithFileReport(kTool, RunFiles{args.empty() ? std::string() : args[0], std::string()}, Identify, args,
                             platform);
}

}  // namespace vorrel
