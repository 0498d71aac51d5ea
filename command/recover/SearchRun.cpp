#include "command/recover/SearchRun.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "command/ExitCodes.h"
#include "format/CipherOptions.h"
#include "format/FileFormat.h"
#include "framework/AlgorithmIds.h"
#include "framework/Cipher.h"
#include "framework/Registry.h"
#include "search/CandidatesMask.h"
#include "search/CandidatesRange.h"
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
    if (!request.Active() && (request.limit || request.slices != 0 || request.status_json))
        return "--limit, --slice and --status-json need --wordlist or --mask";
    if (request.limit && request.slices != 0) return "--limit and --slice exclude each other";
    if (request.slices != 0 && request.wordlist == "-")
        return "--slice needs the number of candidates, which standard input cannot give";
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

std::string ResumeOptions(const SearchRequest& request, uint64_t position) {
    std::string text = "--skip " + std::to_string(position);
    if (request.slices != 0) {
        text = "--slice " + std::to_string(request.slice) + "/" + std::to_string(request.slices) + " " + text;
    } else if (request.limit) {
        // The same last candidate as the run that stopped.
        const uint64_t end = request.skip + std::min(*request.limit, ~uint64_t{0} - request.skip);
        text += " --limit " + std::to_string(end > position ? end - position : 0);
    }
    return text;
}

namespace {

// One line of --status-json.
std::string StatusObject(const char* status, uint64_t position, uint64_t first, std::optional<uint64_t> end,
                         std::optional<uint64_t> total, uint64_t tried, std::size_t found, std::size_t targets,
                         double seconds) {
    const auto number = [](std::optional<uint64_t> value) { return value ? std::to_string(*value) : "null"; };
    char figures[96];
    (void)std::snprintf(figures, sizeof(figures), "\"rate\":%.1f,\"elapsed\":%.3f",
                        seconds > 0 ? static_cast<double>(tried) / seconds : 0.0, seconds);
    return std::string("{\"status\":\"") + status + "\",\"position\":" + std::to_string(position) +
           ",\"first\":" + std::to_string(first) + ",\"end\":" + number(end) + ",\"total\":" + number(total) +
           ",\"tried\":" + std::to_string(tried) + "," + figures + ",\"found\":" + std::to_string(found) +
           ",\"targets\":" + std::to_string(targets) + "}\n";
}

}  // namespace

int SearchTargets(const SearchRequest& request, SearchInput input, const std::vector<SearchTarget>& targets,
                  Platform& platform, bool terminal, unsigned threads, SearchOutcome& outcome) {
    outcome = SearchOutcome();
    outcome.matches.resize(targets.size());
    if (targets.empty()) return kExitOk;
    std::vector<std::array<uint8_t, kVerifierSize>> verifiers;
    verifiers.reserve(targets.size());
    for (const SearchTarget& target : targets) verifiers.push_back(target.verifier);
    struct WipeVerifiers {
        std::vector<std::array<uint8_t, kVerifierSize>>& verifiers;
        ~WipeVerifiers() { SecureWipe(verifiers.data(), verifiers.size() * kVerifierSize); }
    } wipe_verifiers{verifiers};

    const std::function<bool()> stop = [&platform] { return platform.PendingSignal() != 0; };
    std::unique_ptr<CandidateStream> source;
    WordlistCandidates* words = nullptr;
    std::atomic<bool> counting_stop{false};
    std::atomic<uint64_t> counted{0};
    std::atomic<bool> total_known{false};
    std::atomic<bool> counter_done{false};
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
                counter_done = true;
            });
        } else {
            counter_done = true;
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

    // The stretch searched: from --skip on, --limit candidates or to the end; a slice needs the total first.
    uint64_t first = request.skip;
    uint64_t end = request.limit ? request.skip + std::min(*request.limit, ~uint64_t{0} - request.skip) : ~uint64_t{0};
    if (request.slices != 0) {
        if (!source->Total()) {
            // The count of a wordlist runs beside; a slice waits for it, Ctrl-C still ending the wait.
            while (!counter_done.load()) {
                if (stop()) {
                    platform.WriteText("interrupted while counting the wordlist for --slice\n");
                    return kExitSignalBase + platform.PendingSignal();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (!total_known.load())
                throw std::runtime_error("--slice needs the number of candidates: the wordlist " +
                                         WordlistName(request.wordlist.value_or("")) + " cannot be read twice");
        }
        const CandidateRange range =
            SliceRange(source->Total() ? *source->Total() : counted.load(), request.slice, request.slices);
        // --skip within the slice resumes it where a stopped run said.
        first = std::clamp(request.skip, range.first, range.end);
        end = range.end;
    }

    // A failing wordlist is named: the search's own read error says only that a read failed.
    const auto named = [&request](const EStreamError& e) {
        return std::runtime_error("cannot read the wordlist " + WordlistName(request.wordlist.value_or("")) + ": " +
                                  e.what());
    };
    bool skipped = true;
    try {
        if (words != nullptr) {
            skipped = words->Skip(first, &stop);
        } else {
            source->Skip(first);
        }
    } catch (const EStreamError& e) {
        throw named(e);
    }
    if (!skipped) {
        // Every candidate before the skip was tried by the run that printed it: the resume point stays there.
        platform.WriteText("interrupted at candidate " + std::to_string(source->Position()) + " while skipping to " +
                           std::to_string(first) + ": resume with " + ResumeOptions(request, first) + "\n");
        return kExitSignalBase + platform.PendingSignal();
    }
    const uint64_t start = source->Position();
    const bool limited = end != ~uint64_t{0};
    if (limited) source = std::make_unique<LimitedCandidates>(std::move(source), end);
    // The total of the whole source, and where this run's stretch ends, once known.
    const auto source_total = [&]() -> std::optional<uint64_t> {
        return total_known.load() ? std::optional<uint64_t>(counted.load()) : std::nullopt;
    };
    const auto stretch_end = [&]() -> std::optional<uint64_t> {
        const std::optional<uint64_t> total = source_total();
        if (total) return std::min(*total, end);
        return limited ? std::optional<uint64_t>(end) : std::nullopt;
    };

    SearchSettings settings;
    settings.ids = RequestIds(request);
    settings.modes = request.cbc_only   ? SearchModes::kCbcOnly
                     : request.cfb_only ? SearchModes::kCfbOnly
                                        : SearchModes::kBoth;
    settings.threads = threads;
    settings.stop = stop;
    const std::chrono::seconds status_every(request.status_seconds);
    if (request.status_json && !terminal) settings.progress_interval = status_every;
    std::chrono::duration<double> last_status{0};
    if (terminal || request.status_json) {
        settings.progress = [&](uint64_t tried, std::size_t found, std::chrono::duration<double> elapsed) {
            const std::optional<uint64_t> until = stretch_end();
            if (terminal) {
                // A stretch counts from its own start, so that its share and time left are its own.
                const uint64_t size = until && *until > start ? *until - start : 0;
                platform.WriteText("\r\x1b[K" + (limited ? SearchProgressLine(tried, size, tried, elapsed)
                                                         : SearchProgressLine(start + tried, until, tried, elapsed)));
            }
            if (request.status_json && elapsed - last_status >= status_every - std::chrono::milliseconds(50)) {
                last_status = elapsed;
                platform.WriteErrorText(StatusObject("running", start + tried, start, until, source_total(), tried,
                                                     found, verifiers.size(), elapsed.count()));
            }
        };
    }
    const auto began = std::chrono::steady_clock::now();
    try {
        outcome = RunSearch(*source, verifiers, settings);
    } catch (const EStreamError& e) {
        throw named(e);
    }
    if (terminal) platform.WriteText("\r\x1b[K");
    if (request.status_json) {
        std::size_t found = 0;
        for (const SearchMatch& match : outcome.matches) found += match.found ? 1 : 0;
        const char* status = outcome.end == SearchOutcome::End::kAllFound  ? "found"
                             : outcome.end == SearchOutcome::End::kStopped ? "stopped"
                                                                           : "exhausted";
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began;
        platform.WriteErrorText(StatusObject(status, outcome.resume_position, start, stretch_end(), source_total(),
                                             outcome.candidates_tried, found, verifiers.size(), elapsed.count()));
    }

    for (std::size_t i = 0; i < verifiers.size(); ++i) {
        const SearchMatch& match = outcome.matches[i];
        if (!match.found) continue;
        const std::string head =
            targets[i].name + ": passphrase found (candidate " + std::to_string(match.position + 1) + ")";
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
            found += (found.empty() ? "" : ", ") + targets[i].name;
        }
        text += "interrupted at candidate " + std::to_string(outcome.resume_position);
        if (!found.empty()) text += "; found but not written: " + found;
        text += ": resume with " + ResumeOptions(request, resume) + "\n";
    }
    platform.WriteText(text);
    if (outcome.end == SearchOutcome::End::kStopped) return kExitSignalBase + platform.PendingSignal();
    return kExitOk;
}

int RunSearchPhase(const SearchRequest& request, SearchInput input, const std::vector<std::string>& inputs,
                   Platform& platform, bool terminal, unsigned threads, SearchFindings& findings) {
    std::vector<SearchTarget> targets;
    std::vector<std::pair<std::string, std::size_t>> searched;  // each input, and its verifier's index
    for (const std::string& path : inputs) {
        std::unique_ptr<Stream> file = platform.OpenInput(path);
        if (file->Size() < static_cast<int64_t>(kVerifierSize)) continue;
        SearchTarget target{{}, path};
        ReadVerifier(*file, target.verifier);
        // Files with one verifier need one search.
        const auto same = std::find_if(targets.begin(), targets.end(),
                                       [&](const SearchTarget& t) { return t.verifier == target.verifier; });
        searched.emplace_back(path, static_cast<std::size_t>(same - targets.begin()));
        if (same != targets.end()) continue;
        targets.push_back(std::move(target));
    }
    struct WipeTargets {
        std::vector<SearchTarget>& targets;
        ~WipeTargets() {
            for (SearchTarget& target : targets) SecureWipe(target.verifier.data(), target.verifier.size());
        }
    } wipe_targets{targets};
    if (targets.empty()) return kExitOk;

    SearchOutcome outcome;
    const int code = SearchTargets(request, std::move(input), targets, platform, terminal, threads, outcome);
    const bool narrowed = request.cbc_only || request.cfb_only;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const SearchMatch& match = outcome.matches[i];
        if (!match.found) continue;
        SearchFinding finding;
        finding.passphrase = match.passphrase;
        finding.option = OptionIndex(match.id);
        finding.mode = match.mode;
        finding.other_mode_too = match.other_mode_too;
        // --cfb or --cbc narrows the search, not what the file is: RC4's other mode usually passes the
        // verifier too, and then only the content rule can say which one wrote the file.
        if (match.id == idRC4 && narrowed) {
            const uint8_t other = match.mode == cmCBC ? uint8_t{cmCFBblock} : uint8_t{cmCBC};
            finding.other_mode_too = FreshCipherOpens(match.id, {match.passphrase.data(), match.passphrase.size()},
                                                      other, targets[i].verifier);
        }
        finding.position = match.position;
        findings.Add(targets[i].verifier, std::move(finding));
    }
    for (const auto& [path, index] : searched) {
        if (outcome.matches[index].found) findings.AddInput(path, outcome.matches[index].position);
    }
    return code;
}

}  // namespace vorrel::recover
