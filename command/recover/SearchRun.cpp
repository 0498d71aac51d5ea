#include "command/recover/SearchRun.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "command/ExitCodes.h"
#include "command/FailureReport.h"
#include "command/Progress.h"
#include "format/CipherOptions.h"
#include "format/FileFormat.h"
#include "framework/AlgorithmIds.h"
#include "framework/Cipher.h"
#include "framework/Registry.h"
#include "search/CandidatesMask.h"
#include "search/CandidatesWordlist.h"

namespace vorrel::recover {

namespace {

std::size_t OptionIndex(int32_t id) {
    for (std::size_t i = 0; i < kCipherOptions.size(); ++i) {
        if (kCipherOptions[i].id == id) return i;
    }
    return 0;
}

std::vector<int32_t> RequestIds(const SearchRequest& request) {
    std::vector<int32_t> ids;
    if (request.options.empty()) {
        for (const CipherOption& entry : kCipherOptions) ids.push_back(entry.id);
    }
    for (const std::string& option : request.options) {
        const int32_t id = SelectCipherId(option);
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    return ids;
}

std::string Chance(uint64_t trials) {
    // Each trial matches a wrong key with about 2^-64: both 8-byte halves must agree.
    const double chance = static_cast<double>(trials) / 18446744073709551616.0;
    char text[96];
    if (chance <= 0) return "none";
    (void)std::snprintf(text, sizeof(text), "about 1 in %.3g", 1.0 / chance);
    return text;
}

// How messages name the wordlist.
std::string WordlistName(const std::string& path) { return path == "-" ? "on standard input" : path; }

}  // namespace

SearchInput OpenSearchInput(const SearchRequest& request, FileTree& tree, const std::function<bool()>& stop) {
    SearchInput input;
    if (!request.wordlist) return input;
    input.wordlist = tree.OpenWordlist(*request.wordlist, stop);
    // Only a regular file can be read twice; standard input and pipes go without a total.
    if (*request.wordlist != "-" && input.wordlist->Size() > 0) {
        try {
            input.again = tree.OpenWordlist(*request.wordlist, stop);
        } catch (const std::exception&) {
            // Without a second reading the progress line just has no total.
        }
    }
    return input;
}

std::string CheckSearchRequest(const SearchRequest& request, bool passphrase_file) {
    if (request.wordlist && request.mask) return "--wordlist and --mask exclude each other";
    if (request.Active() && passphrase_file) return "--passphrase-file excludes --wordlist and --mask";
    if (request.rules && !request.wordlist) return "--rules needs --wordlist";
    if (request.increment && !request.mask) return "--increment needs --mask";
    if (!request.Active() && (request.skip != 0 || !request.options.empty() || request.cbc_only || request.cfb_only ||
                              request.show_passphrase))
        return "--skip, --option, --cbc, --cfb and --show-passphrase need --wordlist or --mask";
    if (request.cbc_only && request.cfb_only) return "--cbc and --cfb exclude each other";
    for (const std::string& option : request.options) {
        if (SelectCipherId(option) == 0 || !CreateCipherById(SelectCipherId(option)))
            return "unknown cipher option '" + option + "'";
    }
    if (request.mask) {
        try {
            const MaskCandidates check(*request.mask, request.increment);
        } catch (const EMaskError& e) {
            return e.what();
        }
    }
    return {};
}

const SearchFinding* SearchFindings::Find(const std::array<uint8_t, kVerifierSize>& verifier) const noexcept {
    for (const auto& [key, finding] : found_) {
        if (key == verifier) return &finding;
    }
    return nullptr;
}

void SearchFindings::Add(const std::array<uint8_t, kVerifierSize>& verifier, SearchFinding finding) {
    if (Find(verifier) == nullptr) found_.emplace_back(verifier, std::move(finding));
}

std::string EscapedPassphrase(std::span<const uint8_t> passphrase) {
    std::string text;
    text.reserve(4 * passphrase.size());  // never regrown: no unwiped copy left behind
    for (const uint8_t c : passphrase) {
        if (c == '\\') {
            text += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            char hex[5];
            (void)std::snprintf(hex, sizeof(hex), "\\x%02x", static_cast<unsigned>(c));
            text += hex;
        }
    }
    return text;
}

int RunSearchPhase(const SearchRequest& request, SearchInput input, const std::vector<SearchFile>& inputs,
                   Platform& platform, bool terminal, unsigned threads, SearchFindings& findings,
                   std::vector<std::string>& failures) {
    std::vector<std::array<uint8_t, kVerifierSize>> verifiers;
    std::vector<std::string> paths;
    std::vector<std::pair<std::string, std::size_t>> searched;  // each input, and its verifier's index
    failures.assign(inputs.size(), std::string());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string& path = inputs[i].path;
        std::array<uint8_t, kVerifierSize> verifier{};
        try {
            std::unique_ptr<Stream> file = inputs[i].open();
            if (file->Size() < static_cast<int64_t>(kVerifierSize)) continue;
            ReadVerifier(*file, verifier);
        } catch (const EFileError& e) {
            failures[i] = FailureText(e);
            continue;
        } catch (const EStreamError& e) {
            failures[i] = FailureText(e);
            continue;
        }
        // Files with one verifier need one search.
        const auto same = std::find(verifiers.begin(), verifiers.end(), verifier);
        searched.emplace_back(path, static_cast<std::size_t>(same - verifiers.begin()));
        if (same != verifiers.end()) continue;
        verifiers.push_back(verifier);
        paths.push_back(path);
    }
    if (verifiers.empty()) return kExitOk;

    const std::function<bool()> stop = [&platform] { return platform.PendingSignal() != 0; };
    std::unique_ptr<CandidateStream> source;
    WordlistCandidates* words = nullptr;
    std::atomic<bool> counting_stop{false};
    std::atomic<uint64_t> counted{0};
    std::atomic<bool> total_known{false};
    std::thread counter;
    if (request.mask) {
        source = std::make_unique<MaskCandidates>(*request.mask, request.increment);
        counted = *source->Total();
        total_known = true;
    } else {
        auto wordlist = std::make_unique<WordlistCandidates>(std::move(input.wordlist), request.rules, std::nullopt);
        wordlist->SetStop(stop);
        words = wordlist.get();
        source = std::move(wordlist);
        // The total of a regular file is counted beside the search, so the search starts at once.
        if (input.again) {
            counter = std::thread([&, stream = std::move(input.again)] {
                try {
                    if (const auto total = CountWordlistCandidates(*stream, request.rules, &counting_stop)) {
                        counted = *total;
                        total_known = true;
                    }
                } catch (const std::exception&) {
                    // The search's own read reports a failing file.
                }
            });
        }
    }
    struct JoinCounter {
        std::thread& thread;
        std::atomic<bool>& stop;
        ~JoinCounter() {
            stop = true;
            if (thread.joinable()) thread.join();
        }
    } join_counter{counter, counting_stop};

    // A failing wordlist is named: the search's own read error says only that a read failed.
    const auto named = [&request](const EStreamError& e) {
        return std::runtime_error("cannot read the wordlist " + WordlistName(request.wordlist.value_or("")) + ": " +
                                  e.what());
    };
    bool skipped = true;
    try {
        if (words != nullptr) {
            skipped = words->Skip(request.skip, &stop);
        } else {
            source->Skip(request.skip);
        }
    } catch (const EStreamError& e) {
        throw named(e);
    }
    if (!skipped) {
        // Every candidate before --skip was tried by the run that printed it: the resume point stays there.
        platform.WriteText("interrupted at candidate " + std::to_string(source->Position()) + " while skipping to " +
                           std::to_string(request.skip) + ": resume with --skip " + std::to_string(request.skip) +
                           "\n");
        return kExitSignalBase + platform.PendingSignal();
    }
    const uint64_t start = source->Position();

    SearchSettings settings;
    settings.ids = RequestIds(request);
    settings.modes = request.cbc_only   ? SearchModes::kCbcOnly
                     : request.cfb_only ? SearchModes::kCfbOnly
                                        : SearchModes::kBoth;
    settings.threads = threads;
    settings.stop = stop;
    TerminalLine line(terminal ? platform.StandardOutputTerminal() : OutputTerminal{});
    if (terminal) {
        settings.progress = [&](uint64_t tried, std::chrono::duration<double> elapsed) {
            const std::optional<uint64_t> total =
                total_known.load() ? std::optional<uint64_t>(counted.load()) : std::nullopt;
            platform.WriteText(line.Redraw(SearchProgressLine(start + tried, total, tried, elapsed)));
        };
    }
    SearchOutcome outcome;
    try {
        outcome = RunSearch(*source, verifiers, settings);
    } catch (const EStreamError& e) {
        throw named(e);
    }
    if (terminal) platform.WriteText(line.Clear());

    for (std::size_t i = 0; i < verifiers.size(); ++i) {
        const SearchMatch& match = outcome.matches[i];
        if (!match.found) continue;
        const std::string head = paths[i] + ": passphrase found (candidate " + std::to_string(match.position + 1) + ")";
        if (request.show_passphrase || terminal) {
            // Written as it is made and wiped after: the one copy of the passphrase outside secure memory.
            std::string shown = EscapedPassphrase({match.passphrase.data(), match.passphrase.size()});
            platform.WriteText(head + ": ");
            platform.WriteText(shown);
            platform.WriteText("\n");
            SecureWipe(shown.data(), shown.size());
        } else {
            platform.WriteText(head + "; not shown, standard output is no terminal (--show-passphrase shows it)\n");
        }
        SearchFinding finding;
        finding.passphrase = match.passphrase;
        finding.option = OptionIndex(match.id);
        finding.mode = match.mode;
        finding.other_mode_too = match.other_mode_too;
        // --cfb or --cbc narrows the search, not what the file is: RC4's other mode usually passes the
        // verifier too, and then only the content rule can say which one wrote the file.
        if (match.id == idRC4 && settings.modes != SearchModes::kBoth) {
            const uint8_t other = match.mode == cmCBC ? uint8_t{cmCFBblock} : uint8_t{cmCBC};
            finding.other_mode_too =
                FreshCipherOpens(match.id, {match.passphrase.data(), match.passphrase.size()}, other, verifiers[i]);
        }
        finding.position = match.position;
        findings.Add(verifiers[i], std::move(finding));
    }
    for (const auto& [path, index] : searched) {
        if (outcome.matches[index].found) findings.AddInput(path, outcome.matches[index].position);
    }
    std::string text = "searched " + std::to_string(outcome.candidates_tried) + " candidates in " +
                       std::to_string(outcome.trials) +
                       " verifier trials; the chance that a wrong passphrase opened a verifier by accident: " +
                       Chance(outcome.trials) + "\n";
    if (outcome.end == SearchOutcome::End::kStopped) {
        // Nothing found is written yet: the resume position goes back to the earliest find, so the resumed run
        // finds it again instead of passing over it.
        uint64_t resume = outcome.resume_position;
        std::string found;
        for (std::size_t i = 0; i < verifiers.size(); ++i) {
            if (!outcome.matches[i].found) continue;
            resume = std::min(resume, outcome.matches[i].position);
            found += (found.empty() ? "" : ", ") + paths[i];
        }
        text += "interrupted at candidate " + std::to_string(outcome.resume_position);
        if (!found.empty()) text += "; found but not written: " + found;
        text += ": resume with --skip " + std::to_string(resume) + "\n";
    }
    SecureWipe(verifiers.data(), verifiers.size() * kVerifierSize);
    platform.WriteText(text);
    if (outcome.end == SearchOutcome::End::kStopped) return kExitSignalBase + platform.PendingSignal();
    return kExitOk;
}

}  // namespace vorrel::recover
