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
#include "command/recover/RecoverReport.h"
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

// A rule file is read whole: the largest ones people use are a few MiB.
constexpr std::size_t kMaxRuleFileBytes = std::size_t{64} << 20;

// A rule, mask or charset file, whole; what names it in messages ("rule file").
std::string ReadSmallFile(const std::string& path, const char* what, FileTree& tree,
                          const std::function<bool()>& stop) {
    std::unique_ptr<Stream> file;
    try {
        file = tree.OpenWordlist(path, stop);
    } catch (const EFileError& e) {
        throw std::runtime_error(std::string("cannot open the ") + what + " '" + path + "': " + e.Reason());
    }
    std::string text;
    uint8_t chunk[65536];
    for (;;) {
        const std::ptrdiff_t got = file->Read(chunk, sizeof(chunk));
        if (got < 0) throw std::runtime_error(std::string("cannot read the ") + what + " '" + path + "'");
        if (got == 0) break;
        if (text.size() + static_cast<std::size_t>(got) > kMaxRuleFileBytes)
            throw std::runtime_error(std::string("the ") + what + " '" + path + "' is larger than 64 MiB");
        text.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(got));
    }
    return text;
}

// hashcat's wordlists spell some lines in hex; with -a its lists are taken as it reads them, without it a
// wordlist's lines stand as they always have.
bool HexLines(const SearchRequest& request) noexcept { return request.attack.has_value() && !request.autohex_disable; }

// The request's candidates, from the first; words is set for a wordlist.
// What each wordlist line becomes: the built-in rules, rule files or a join with a mask or a second list. The
// search's source and every count of it use this one choice, so totals and slices match what is searched.
WordVariation SourceVariation(const SearchRequest& request, const SearchInput& input) {
    WordVariation variation = input.join    ? WordVariation(input.join)
                              : input.rules ? WordVariation(input.rules)
                                            : WordVariation(request.rules);
    variation.hex_lines = HexLines(request);
    return variation;
}

// The stretch a request covers: from --skip, --limit candidates of it or to the end; --slice K/N cuts slice K
// from the total (which it needs) and --skip then moves within it, where a stopped run said to resume.
CandidateRange RequestStretch(const SearchRequest& request, std::optional<uint64_t> total) {
    CandidateRange stretch{request.skip, request.limit
                                             ? request.skip + std::min(*request.limit, ~uint64_t{0} - request.skip)
                                             : ~uint64_t{0}};
    if (request.slices != 0 && total) {
        const CandidateRange range = SliceRange(*total, request.slice, request.slices);
        stretch = {std::clamp(request.skip, range.first, range.end), range.end};
    }
    return stretch;
}

std::unique_ptr<CandidateStream> MakeSource(const SearchRequest& request, SearchInput& input,
                                            WordlistCandidates*& words) {
    words = nullptr;
    if (request.mask && !request.wordlist) {
        const MaskLengths lengths{request.increment, request.increment_min, request.increment_max};
        if (input.mask_file) return std::make_unique<MaskListCandidates>(*input.mask_file, input.charsets, lengths);
        return std::make_unique<MaskCandidates>(MaskPositions(*request.mask, input.charsets), lengths);
    }
    auto wordlist =
        std::make_unique<WordlistCandidates>(std::move(input.wordlist), SourceVariation(request, input), std::nullopt);
    words = wordlist.get();
    return wordlist;
}

void WriteRefusals(const SearchInput& input, Platform& platform) {
    for (const std::string& line : input.refused) platform.WriteErrorText("vorrel-recover: " + line + "\n");
}

}  // namespace

SearchInput OpenSearchInput(const SearchRequest& request, FileTree& tree, const std::function<bool()>& stop) {
    SearchInput input;
    std::shared_ptr<WordJoin> join;
    if (request.mask) {
        input.charsets.hex = request.hex_charset;
        for (std::size_t set = 0; set < request.charsets.size(); ++set) {
            const std::optional<std::string>& value = request.charsets[set];
            if (!value || !value->ends_with(".hcchr")) {
                input.charsets.sets[set] = value;
                continue;
            }
            std::string text = ReadSmallFile(*value, "charset file", tree, stop);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            input.charsets.sets[set] = std::move(text);
            input.charsets.from_file[set] = true;
        }
        if (request.mask->ends_with(".hcmask")) input.mask_file = ReadSmallFile(*request.mask, "mask file", tree, stop);
        try {
            if (!request.wordlist) {
                WordlistCandidates* none = nullptr;
                (void)MakeSource(request, input, none);
                return input;
            }
            if (input.mask_file) throw EMaskError("a .hcmask file is not taken with -a 6 or 7");
            join = WordJoin::FromMask(MaskPositions(*request.mask, input.charsets),
                                      MaskLengths{request.increment, request.increment_min, request.increment_max});
        } catch (const std::invalid_argument& e) {
            throw std::runtime_error(e.what());
        }
    }
    if (!request.wordlist) return input;
    if (request.right_wordlist) {
        join = WordJoin::FromLines(ReadSmallFile(*request.right_wordlist, "right wordlist", tree, stop),
                                   HexLines(request));
        if (join->Count() == 0) throw std::runtime_error("the right wordlist has no usable line");
    }
    if (join) {
        // The rules of each half, checked when the request was.
        join->item_first = request.attack == 7;
        if (request.rule_left) (void)ParseRule(*request.rule_left, join->left);
        if (request.rule_right) (void)ParseRule(*request.rule_right, join->right);
        input.join = std::move(join);
    }
    if (!request.rule_files.empty()) {
        auto rules = std::make_shared<RuleSet>();
        for (const std::string& path : request.rule_files) {
            std::string text = ReadSmallFile(path, "rule file", tree, stop);
            (void)rules->AddFile(path, text);
        }
        for (const RuleSet::Refusal& refusal : rules->Refusals()) {
            input.refused.push_back(
                refusal.file + ":" + std::to_string(refusal.line) + ": rule '" +
                EscapedPassphrase({reinterpret_cast<const uint8_t*>(refusal.text.data()), refusal.text.size()}) +
                "' skipped: " + refusal.reason);
        }
        if (!rules->Fits()) throw std::runtime_error("the rule files combine into more than 2^64 - 1 rules");
        if (rules->Count() == 0)
            throw std::runtime_error("no usable rule in the rule file" +
                                     std::string(request.rule_files.size() > 1 ? "s" : "") + " (" +
                                     std::to_string(rules->Refusals().size()) + " lines refused)");
        input.rules = std::move(rules);
    }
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
    const int attack = request.attack.value_or(-1);
    const bool joined = attack == 1 || attack == 6 || attack == 7;
    if (attack == 0 && (!request.wordlist || request.mask)) return "-a 0 takes one --wordlist and no --mask";
    if (attack == 3 && (request.wordlist || !request.mask)) return "-a 3 takes --mask and no --wordlist";
    if (attack == 1 && (!request.right_wordlist || request.mask))
        return "-a 1 takes two --wordlist (left, right) and no --mask";
    if ((attack == 6 || attack == 7) && (!request.wordlist || !request.mask || request.right_wordlist))
        return "-a 6 and -a 7 take one --wordlist and a --mask";
    if (request.right_wordlist && attack != 1) return "a second --wordlist needs -a 1";
    if (request.autohex_disable && (attack < 0 || attack == 3))
        return "--wordlist-autohex-disable needs -a 0, 1, 6 or 7 (without -a a wordlist's lines stand as they are)";
    if (!joined && (request.rule_left || request.rule_right)) return "--rule-left and --rule-right need -a 1, 6 or 7";
    if (joined && (request.rules || !request.rule_files.empty()))
        return "--rules and --rules-file are not taken with -a 1, 6 or 7 (--rule-left, --rule-right are)";
    for (const std::optional<std::string>& rule : {request.rule_left, request.rule_right}) {
        Rule parsed;
        if (const std::string why = rule ? ParseRule(*rule, parsed) : std::string(); !why.empty())
            return "unusable rule '" + *rule + "': " + why;
    }
    if (!joined && request.wordlist && request.mask) return "--wordlist and --mask exclude each other";
    if (request.Active() && passphrase_file) return "--passphrase-file excludes --wordlist and --mask";
    if (request.rules && !request.wordlist) return "--rules needs --wordlist";
    if (!request.rule_files.empty() && !request.wordlist) return "--rules-file needs --wordlist";
    if (!request.rule_files.empty() && request.rules) return "--rules and --rules-file exclude each other";
    if (request.print_candidates && request.print_count) return "--stdout and --keyspace exclude each other";
    if (request.Lists() && !request.Active()) return "--stdout and --keyspace need --wordlist or --mask";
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
    if ((request.increment_min != 0 || request.increment_max != 0) && !request.increment)
        return "--increment-min and --increment-max need --increment";
    const bool charset_given = std::any_of(request.charsets.begin(), request.charsets.end(),
                                           [](const std::optional<std::string>& set) { return set.has_value(); });
    if ((charset_given || request.hex_charset) && !request.mask)
        return "the custom charsets and --hex-charset need --mask";
    // Masks that need a file are checked once it is read.
    const bool files =
        request.mask &&
        (request.mask->ends_with(".hcmask") ||
         std::any_of(request.charsets.begin(), request.charsets.end(),
                     [](const std::optional<std::string>& set) { return set && set->ends_with(".hcchr"); }));
    if (request.mask && !files && !joined) {
        try {
            MaskCharsets charsets;
            charsets.sets = request.charsets;
            charsets.hex = request.hex_charset;
            const MaskCandidates check(MaskPositions(*request.mask, charsets),
                                       MaskLengths{request.increment, request.increment_min, request.increment_max});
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
    WriteRefusals(input, platform);
    WordlistCandidates* words = nullptr;
    std::unique_ptr<CandidateStream> source = MakeSource(request, input, words);
    std::atomic<bool> counting_stop{false};
    std::atomic<uint64_t> counted{0};
    std::atomic<bool> total_known{false};
    std::atomic<bool> counter_done{false};
    std::thread counter;
    if (words == nullptr) {
        counted = *source->Total();
        total_known = true;
    } else {
        words->SetStop(stop);
        // The total of a regular file is counted beside the search, so the search starts at once.
        if (input.again) {
            counter = std::thread([&, stream = std::move(input.again)] {
                try {
                    const WordVariation variation = SourceVariation(request, input);
                    if (const auto total = CountWordlistCandidates(*stream, variation, &counting_stop)) {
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
    }
    const CandidateRange stretch =
        RequestStretch(request, source->Total() ? source->Total() : std::optional<uint64_t>(counted.load()));
    const uint64_t first = stretch.first, end = stretch.end;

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
    TerminalLine line(terminal ? platform.StandardOutputTerminal() : OutputTerminal{});
    const std::chrono::seconds status_every(request.status_seconds);
    if (request.status_json && !terminal) settings.progress_interval = status_every;
    std::chrono::duration<double> last_status{0};
    if (terminal || request.status_json) {
        settings.progress = [&](uint64_t tried, std::size_t found, std::chrono::duration<double> elapsed) {
            const std::optional<uint64_t> until = stretch_end();
            if (terminal) {
                // A stretch counts from its own start, so that its share and time left are its own.
                const uint64_t size = until && *until > start ? *until - start : 0;
                platform.WriteText(line.Redraw(limited ? SearchProgressLine(tried, size, tried, elapsed)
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
    if (terminal) platform.WriteText(line.Clear());
    if (request.status_json) {
        std::size_t found = 0;
        for (const SearchMatch& match : outcome.matches) found += match.found ? 1 : 0;
        const char* status = outcome.end == SearchOutcome::End::kAllFound  ? "found"
                             : outcome.end == SearchOutcome::End::kStopped ? "stopped"
                                                                           : "exhausted";
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began;
        // An exhausted stretch ended where the search stopped, whether or not the count beside it is done.
        const std::optional<uint64_t> ended = outcome.end == SearchOutcome::End::kExhausted
                                                  ? std::optional<uint64_t>(outcome.resume_position)
                                                  : stretch_end();
        platform.WriteErrorText(StatusObject(status, outcome.resume_position, start, ended, source_total(),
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
    SecureWipe(verifiers.data(), verifiers.size() * kVerifierSize);
    const bool stopped = outcome.end == SearchOutcome::End::kStopped;
    std::string text = "searched " + std::to_string(outcome.candidates_tried) + " candidates in " +
                       std::to_string(outcome.trials) + " verifier trials";
    // Nothing found is decrypted after an interrupt: no chance of a false match to weigh.
    if (!stopped)
        text += "; the chance that a wrong passphrase opened a verifier by accident: " + Chance(outcome.trials);
    text += "\n";
    if (request.skip != 0 && outcome.end == SearchOutcome::End::kExhausted && outcome.candidates_tried == 0) {
        text += "--skip " + std::to_string(request.skip) + " is past the end: the candidates end at " +
                std::to_string(start) + "\n";
    }
    if (stopped) {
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
    if (stopped) return kExitSignalBase + platform.PendingSignal();
    return kExitOk;
}

int RunListing(const SearchRequest& request, SearchInput input, Platform& platform) {
    WriteRefusals(input, platform);
    const std::function<bool()> stop = [&platform] { return platform.PendingSignal() != 0; };
    WordlistCandidates* words = nullptr;
    std::unique_ptr<CandidateStream> source = MakeSource(request, input, words);
    if (words != nullptr) words->SetStop(stop);
    try {
        if (request.print_count) {
            // A mask knows its count; a wordlist's is counted over its lines, which come after any skip.
            uint64_t count = 0;
            if (const std::optional<uint64_t> total = source->Total()) {
                count = *total;
            } else {
                CandidateBlock block;
                while (source->Fill(block, 1U << 16)) {
                    count += block.positions;
                    if (stop()) return kExitSignalBase + platform.PendingSignal();
                }
            }
            platform.WriteText(std::to_string(count) + "\n");
            return kExitOk;
        }
        // The stretch --skip, --limit and --slice cut, exactly as a search over the same request tries it.
        std::optional<uint64_t> total = source->Total();
        if (request.slices != 0 && !total) {
            if (!input.again)
                throw std::runtime_error("--slice needs the number of candidates: the wordlist " +
                                         WordlistName(request.wordlist.value_or("")) + " cannot be read twice");
            total = CountWordlistCandidates(*input.again, SourceVariation(request, input));
            if (!total) throw std::runtime_error("cannot count the candidates of the wordlist for --slice");
        }
        const CandidateRange stretch = RequestStretch(request, total);
        if (words != nullptr) {
            if (!words->Skip(stretch.first, &stop)) return kExitSignalBase + platform.PendingSignal();
        } else {
            source->Skip(stretch.first);
        }
        if (stretch.end != ~uint64_t{0}) source = std::make_unique<LimitedCandidates>(std::move(source), stretch.end);
        CandidateBlock block;
        SecureBytes text;
        while (source->Fill(block, 4096)) {
            text.clear();
            for (std::size_t i = 0; i < block.Count(); ++i) {
                const std::span<const uint8_t> candidate = block[i];
                text.insert(text.end(), candidate.begin(), candidate.end());
                text.push_back('\n');
            }
            const bool written =
                platform.WriteResultText({reinterpret_cast<const char*>(text.data()), text.size()}) == 0;
            SecureWipe(text.data(), text.size());
            if (!written) throw std::runtime_error("cannot write the candidates to standard output");
            if (stop()) return kExitSignalBase + platform.PendingSignal();
        }
    } catch (const EStreamError& e) {
        throw std::runtime_error("cannot read the wordlist " + WordlistName(request.wordlist.value_or("")) + ": " +
                                 e.what());
    }
    return kExitOk;
}

int RunSearchPhase(const SearchRequest& request, SearchInput input, const std::vector<SearchFile>& inputs,
                   Platform& platform, bool terminal, unsigned threads, SearchFindings& findings,
                   std::vector<std::string>& failures) {
    std::vector<SearchTarget> targets;
    std::vector<std::pair<std::string, std::size_t>> searched;  // each input, and its verifier's index
    failures.assign(inputs.size(), std::string());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string& path = inputs[i].path;
        SearchTarget target{{}, DisplayText(path)};
        try {
            std::unique_ptr<Stream> file = inputs[i].open();
            if (file->Size() < static_cast<int64_t>(kVerifierSize)) continue;
            ReadVerifier(*file, target.verifier);
        } catch (const EFileError& e) {
            failures[i] = FailureText(e);
            continue;
        } catch (const EStreamError& e) {
            failures[i] = FailureText(e);
            continue;
        }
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
