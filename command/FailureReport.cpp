/*
 * Turns exceptions that escape a command into one message and an exit code. RunWithFailureReport
 * is the outer layer and words any standard exception but memory exhaustion in a general form;
 * RunWithFileReport nests a handler inside it that first tries FileFailureMessage, which can name
 * the file and the system's reason. What that handler cannot word is rethrown to the outer layer.
 * Both finish in Report, where a pending signal takes precedence over the text.
 */
#include "command/FailureReport.h"

#include <cstring>
#include <new>

#include "command/ExitCodes.h"
#include "framework/Cipher.h"

namespace vorrel {

namespace {

// A stream failure with no error number of the system behind it.
constexpr const char* kReasonReadCut = "the file changed while it was read";
constexpr const char* kReasonWriteCut = "fewer bytes were written than given";

std::string Cannot(std::string_view verb, std::string_view path, std::string_view reason) {
    std::string text("cannot ");
    text.append(verb).append(" '").append(path).append("': ").append(reason);
    return text;
}

// The report's end: a failure that a signal caused ends with the signal's code, any other is written.
int Report(Platform& platform, ReportTo report_to, const std::string& text) {
    // Asked before anything is written, so an interrupted run ends silently: signal 15 gives 143
    // and no message.
    if (const int signal = platform.PendingSignal(); signal != 0) return kExitSignalBase + signal;
    if (report_to == ReportTo::kError) {
        platform.WriteErrorText(text);
    } else {
        platform.WriteText(text);
    }
    return kExitFailure;
}

}  // namespace

std::string FileMessage(std::string_view tool, std::string_view verb, std::string_view path, std::string_view reason) {
    return std::string(tool) + ": " + Cannot(verb, path, reason) + "\n";
}

std::string FailureText(const std::exception& failure) {
    const auto* on_file = dynamic_cast<const EFileError*>(&failure);
    // Other failures keep their own text; neither form has a tool name or line break, unlike
    // FileMessage.
    if (on_file == nullptr) return failure.what();
    return Cannot(on_file->Verb(), on_file->Path(), on_file->Reason());
}

std::string FileMessage(std::string_view tool, const EFileError& failure) {
    return FileMessage(tool, failure.Verb(), failure.Path(), failure.Reason());
}

std::optional<std::string> FileFailureMessage(std::string_view tool, const RunFiles& files,
                                              const std::exception& failure) {
    // This failure carries its own verb, path and reason, so files is not consulted. The plain
    // stream failures further down know no path and need it.
    if (const auto* on_file = dynamic_cast<const EFileError*>(&failure)) return FileMessage(tool, *on_file);
    if (const auto* on_input = dynamic_cast<const EStandardInputError*>(&failure)) {
        const int error = on_input->SystemError();
        return std::string(tool) + ": cannot read the passphrase from standard input: " +
               (error != 0 ? SystemReason(error) : std::string("the read failed")) + "\n";
    }
    const auto* on_stream = dynamic_cast<const EStreamError*>(&failure);
    if (on_stream == nullptr) return std::nullopt;
    // The stream's own text tells the direction: reading takes the input, writing the output.
    const bool reading = std::strcmp(on_stream->what(), kStreamReadError) == 0;
    // Any text other than kStreamReadError counts as a write and is blamed on the output.
    const std::string& path = reading ? files.input : files.output;
    // An empty name means the run has no such file, as with vorrel-identify's output; the failure
    // is then left to the general report.
    if (path.empty()) return std::nullopt;
    const std::string reason = on_stream->SystemError() != 0 ? SystemReason(on_stream->SystemError())
                               : reading                     ? kReasonReadCut
                                                             : kReasonWriteCut;
    return FileMessage(tool, reading ? "read" : "write", path, reason);
}

int RunWithFileReport(std::string_view tool, const RunFiles& files,
                      const std::function<int(const std::vector<std::string>&, Platform&)>& run,
                      const std::vector<std::string>& args, Platform& platform) {
    return RunWithFailureReport(
        [&](const std::vector<std::string>& a, Platform& p) {
            // This handler sits inside the general one, so the bare throw below passes the same
            // exception object outward with its type intact, and the outer handlers can still tell
            // a class name or memory exhaustion.
            try {
                return run(a, p);
            } catch (const std::exception& e) {
                const std::optional<std::string> message = FileFailureMessage(tool, files, e);
                if (!message) throw;
                return Report(platform, ReportTo::kError, *message);
            }
        },
        args, platform, ReportTo::kError);
}

int RunWithFailureReport(const std::function<int(const std::vector<std::string>&, Platform&)>& run,
                         const std::vector<std::string>& args, Platform& platform, ReportTo report_to) {
    auto report = [&](const std::string& text) { return Report(platform, report_to, text); };
    // The order of the handlers matters: bad_alloc is itself a std::exception, so it must be
    // caught ahead of the last handler or it would be reported here instead of passing through.
    try {
        return run(args, platform);
    } catch (const Exception& e) {
        // With a class name the text reads "Exception EName: text"; the last handler has none to
        // give and writes "Exception: text".
        return report(std::string("Exception ") + e.ClassName() + ": " + e.what() + "\n");
    } catch (const std::bad_alloc&) {
        throw;  // reported by the start-up once unwinding has freed the run's memory and files
    } catch (const std::exception& e) {
        return report(std::string("Exception: ") + e.what() + "\n");
    }
}

}  // namespace vorrel
