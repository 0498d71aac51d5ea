#include "command/recover/HashRun.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "command/ExitCodes.h"
#include "command/FailureReport.h"
#include "command/recover/RecoverReport.h"
#include "command/recover/RecoverRun.h"
#include "command/recover/SearchRun.h"
#include "format/HashLine.h"

namespace vorrel::recover {

namespace {

int StartFailure(Platform& platform, const std::string& error) {
    platform.WriteErrorText("vorrel-recover: " + error + "\n");
    return kRecoverFailedStart;
}

// Every hash line of the file, or the reason it is unusable (with the line's number).
std::string ReadHashLines(Platform& platform, const std::string& path, std::vector<HashLine>& lines) {
    std::unique_ptr<Stream> input = platform.OpenInput(path);
    std::array<uint8_t, 65536> buffer{};
    std::string line;
    uint64_t number = 0;
    bool open_line = false;
    const auto take = [&]() -> std::string {
        ++number;
        std::optional<HashLine> parsed;
        if (std::string reason = ParseHashLine(line, parsed); !reason.empty())
            return path + ": line " + std::to_string(number) + ": " + reason;
        line.clear();
        if (!parsed) return {};
        if (lines.size() == kMaxHashLines) return path + ": more than " + std::to_string(kMaxHashLines) + " hash lines";
        lines.push_back(std::move(*parsed));
        return {};
    };
    for (;;) {
        const std::ptrdiff_t n = input->Read(buffer.data(), buffer.size());
        if (n < 0) return path + ": " + kStreamReadError;
        if (n == 0) break;
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            const auto c = static_cast<char>(buffer[static_cast<std::size_t>(i)]);
            if (c != '\n') {
                // Bounded, so that a device named as the file ends the run instead of filling memory.
                if (line.size() == kMaxHashLineBytes)
                    return path + ": line " + std::to_string(number + 1) + ": longer than " +
                           std::to_string(kMaxHashLineBytes) + " bytes";
                line += c;
                open_line = true;
                continue;
            }
            if (std::string error = take(); !error.empty()) return error;
            open_line = false;
        }
    }
    if (open_line) return take();
    return {};
}

}  // namespace

std::string CheckHashOptions(const RecoverOptions& options) {
    if (options.extract) {
        if (options.hash_file || options.outfile || options.search.Active() || options.passphrase_file ||
            options.output_dir || options.report || options.force || options.dry_run || options.shards != 0)
            return "--extract takes only -r, --follow and PATHs";
    }
    if (options.outfile && !options.hash_file) return "--outfile needs --hash-file";
    if (!options.hash_file) return {};
    if (!options.paths.empty()) return "--hash-file searches its lines: no PATH goes with it";
    if (!options.search.Active())
        return "--hash-file needs --wordlist or --mask (a passphrase file works as --wordlist)";
    if (options.output_dir || options.report || options.force || options.dry_run || options.recursive ||
        options.follow || options.shards != 0 || options.passphrase_file)
        return "--hash-file excludes -o, --report, --force, --dry-run, -r, --follow, --shard and --passphrase-file";
    return {};
}

int ExtractHashLines(const std::vector<SearchFile>& files, const std::vector<std::string>& failures,
                     Platform& platform) {
    int code = kExitOk;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& path = files[i].path;
        std::string reason = failures[i];
        if (reason.empty()) {
            try {
                const std::unique_ptr<Stream> file = files[i].open();
                if (file->Size() < static_cast<int64_t>(kVerifierSize)) {
                    reason = "shorter than a verifier";
                } else {
                    std::array<uint8_t, kVerifierSize> verifier{};
                    ReadVerifier(*file, verifier);
                    if (const int error = platform.WriteResultText(FormatHashLine(verifier, path) + "\n"); error != 0) {
                        platform.WriteErrorText(
                            "vorrel-recover: writing the hash lines failed: " + SystemReason(error) + "\n");
                        return kRecoverIncomplete;
                    }
                }
            } catch (const EFileError& e) {
                reason = e.Reason();
            } catch (const std::exception& e) {
                reason = FailureText(e);
            }
        }
        if (reason.empty()) continue;
        std::string message = "vorrel-recover: " + DisplayText(path);
        message += ": ";
        message += reason;
        message += '\n';
        platform.WriteErrorText(message);
        code = kRecoverIncomplete;
        if (platform.PendingSignal() != 0) return kExitSignalBase + platform.PendingSignal();
    }
    return code;
}

int RunHashSearch(const RecoverOptions& options, Platform& platform, FileTree& tree) {
    const SearchRequest& request = options.search;
    // The hash lines come first: a malformed one ends the run before anything else is read or opened.
    std::vector<HashLine> lines;
    try {
        if (const std::string error = ReadHashLines(platform, *options.hash_file, lines); !error.empty())
            return StartFailure(platform, error);
    } catch (const EFileError& e) {
        if (const int signal = platform.PendingSignal(); signal != 0) return kExitSignalBase + signal;
        return StartFailure(platform, "cannot open the hash file '" + e.Path() + "': " + e.Reason());
    }
    if (lines.empty()) return StartFailure(platform, "no hash line in " + *options.hash_file);

    std::unique_ptr<ReportSink> outfile;
    if (options.outfile) {
        // Appending to a file the run reads would feed it its own finds.
        const std::optional<FileIdentity> identity = tree.Identify(*options.outfile);
        for (const std::optional<std::string>& read : {options.hash_file, request.wordlist}) {
            if (identity && read && *read != "-" && tree.Identify(*read) == identity)
                return StartFailure(platform,
                                    "the outfile " + *options.outfile + " is " + *read + ", which the run reads");
        }
        std::string reason;
        outfile = tree.OpenOutfile(*options.outfile, reason);
        if (!outfile) return StartFailure(platform, "cannot use the outfile " + *options.outfile + ": " + reason);
    }
    SearchInput input;
    try {
        input = OpenSearchInput(request, tree, [&platform] { return platform.PendingSignal() != 0; });
    } catch (const EFileError& e) {
        if (const int signal = platform.PendingSignal(); signal != 0) return kExitSignalBase + signal;
        return StartFailure(platform, "cannot open the wordlist '" + e.Path() + "': " + e.Reason());
    }

    // Lines with one verifier are one target, named by its first line.
    std::vector<SearchTarget> targets;
    std::vector<std::size_t> target_of;
    for (const HashLine& line : lines) {
        const auto same = std::find_if(targets.begin(), targets.end(),
                                       [&](const SearchTarget& t) { return t.verifier == line.verifier; });
        target_of.push_back(static_cast<std::size_t>(same - targets.begin()));
        if (same == targets.end()) targets.push_back({line.verifier, line.text});
    }
    SearchOutcome outcome;
    const unsigned threads = options.jobs != 0 ? options.jobs : tree.Cores();
    const int code =
        SearchTargets(request, std::move(input), targets, platform, tree.OutputIsTerminal(), threads, outcome);

    std::size_t found = 0;
    bool written = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const SearchMatch& match = outcome.matches[target_of[i]];
        if (!match.found) continue;
        ++found;
        if (!outfile) continue;
        // Made in place and wiped after: no copy of the passphrase is left behind.
        std::string shown = EscapedPassphrase({match.passphrase.data(), match.passphrase.size()});
        std::string entry;
        entry.reserve(lines[i].text.size() + 1 + shown.size());
        entry += lines[i].text;
        entry += ':';
        entry += shown;
        written = outfile->WriteLine(entry) && written;
        SecureWipe(shown.data(), shown.size());
        SecureWipe(entry.data(), entry.size());
    }
    for (SearchTarget& target : targets) SecureWipe(target.verifier.data(), target.verifier.size());
    platform.WriteText("found " + std::to_string(found) + " of " + std::to_string(lines.size()) + " hash lines\n");
    if (!written) platform.WriteErrorText("vorrel-recover: writing the outfile " + *options.outfile + " failed\n");
    if (code != kExitOk) return code;
    return found == lines.size() && written ? kRecoverOk : kRecoverIncomplete;
}

}  // namespace vorrel::recover
