#include "command/recover/RecoverRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "command/ExitCodes.h"
#include "command/IdentifyRun.h"
#include "command/Pipeline.h"
#include "command/recover/HashRun.h"
#include "command/recover/PassphraseList.h"
#include "command/recover/RecoverBody.h"
#include "command/recover/RecoverOptions.h"
#include "command/recover/RecoverReport.h"
#include "command/recover/SearchRun.h"
#include "format/CipherOptions.h"
#include "format/Rc4Choice.h"
#include "framework/AlgorithmIds.h"
#include "framework/Registry.h"

namespace vorrel::recover {

namespace {

constexpr std::size_t kBatch = 64;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

struct Job {
    std::string path;
    std::string output;  // empty: the job failed before it started (message says why)
    uint64_t size = 0;
    std::string message;
    bool folder_made = true;  // the output's folder under --output-dir exists
};

struct Match {
    std::size_t candidate;
    std::size_t option;  // index into kCipherOptions
    uint8_t mode;
};

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string BaseName(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string Parent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Turns the PATHs into jobs: the files to try, in a fixed order, and the PATHs that fail at once.
class Walker {
public:
    Walker(const RecoverOptions& options, FileTree& tree) : options_(options), tree_(tree) {}

    std::vector<Job> Collect() {
        // The output folder is never walked, should it lie inside a PATH: its files are this run's outputs.
        if (options_.output_dir) {
            const EntryInfo output = tree_.Inspect(*options_.output_dir, true);
            if (output.kind == EntryKind::kDirectory) visited_.insert(output.identity);
        }
        for (const std::string& path : options_.paths) {
            // A PATH named on the command line is followed even without --follow: the user chose it.
            const EntryInfo info = tree_.Inspect(path, true);
            if (info.kind == EntryKind::kDirectory) {
                if (!options_.recursive) {
                    Fail(path, "is a folder (use --recursive)");
                } else {
                    visited_.insert(info.identity);
                    WalkFolder(path, "");
                }
            } else {
                AddFile(path, MakeOutputName(BaseName(path)), info);
            }
        }
        return std::move(jobs_);
    }

private:
    void Fail(const std::string& path, const std::string& message) { jobs_.push_back({path, "", 0, message}); }

    void AddFile(const std::string& path, const std::string& relative_output, const EntryInfo& info) {
        if (info.kind == EntryKind::kMissing) return Fail(path, "No such file or folder");
        if (info.kind != EntryKind::kFile) return Fail(path, "not a regular file");
        if (relative_output.empty()) return Fail(path, "the name does not end in .enc");
        std::string output = options_.output_dir ? Join(*options_.output_dir, relative_output) : MakeOutputName(path);
        jobs_.push_back({path, std::move(output), info.size, ""});
    }

    void WalkFolder(const std::string& folder, const std::string& relative) {
        std::vector<std::string> names;
        if (!tree_.List(folder, names)) return Fail(folder, "cannot read the folder");
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string path = Join(folder, name);
            EntryInfo info = tree_.Inspect(path, false);
            if (info.kind == EntryKind::kSymlink) {
                if (!options_.follow) continue;
                info = tree_.Inspect(path, true);
            }
            if (info.kind == EntryKind::kDirectory) {
                // Each folder once: a link back up the tree would otherwise never end.
                if (!visited_.insert(info.identity).second) continue;
                WalkFolder(path, Join(relative, name));
                continue;
            }
            const std::string output_name = MakeOutputName(name);
            if (output_name.empty()) continue;
            AddFile(path, Join(relative, output_name), info);
        }
    }

    const RecoverOptions& options_;
    FileTree& tree_;
    std::vector<Job> jobs_;
    std::set<std::string> visited_;
};

// Where a path leads: the file there, or, while nothing is there yet, the nearest folder above that exists
// and the names below it. Two paths with one place name one file, through any link or second name.
struct Place {
    FileIdentity at;
    std::string rest;  // empty: the file itself exists
    auto operator<=>(const Place&) const = default;
};

std::optional<Place> PlaceOf(FileTree& tree, const std::string& path) {
    std::vector<std::string> names;
    for (std::size_t begin = 0; begin <= path.size();) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        names.push_back(path.substr(begin, end - begin));
        begin = end + 1;
    }
    const bool absolute = !path.empty() && path.front() == '/';
    for (std::size_t kept = names.size();; --kept) {
        std::string prefix = absolute ? "/" : "";
        for (std::size_t i = 0; i < kept; ++i) {
            if (names[i].empty()) continue;
            if (!prefix.empty() && prefix.back() != '/') prefix += '/';
            prefix += names[i];
        }
        if (prefix.empty()) prefix = ".";
        if (const std::optional<FileIdentity> identity = tree.Identify(prefix)) {
            // What is not there yet, as names: "." dropped, ".." taking back the name before it.
            std::vector<std::string> below;
            for (std::size_t i = kept; i < names.size(); ++i) {
                if (names[i].empty() || names[i] == ".") continue;
                if (names[i] == ".." && !below.empty() && below.back() != "..") {
                    below.pop_back();
                } else {
                    below.push_back(names[i]);
                }
            }
            Place place{*identity, {}};
            for (const std::string& name : below) place.rest += "/" + name;
            return place;
        }
        if (kept == 0) return std::nullopt;
    }
}

// Nothing the run writes may be what it reads, through any name: every input, the passphrase file and the
// wordlist are compared with the report and each planned output before anything is opened for writing.
// The report is the run's own: a conflict fails the start (the returned reason). An output is one file's:
// with --force its file fails, naming the input it would replace (without --force an existing output is
// skipped and never touched); two inputs with one output fail the later one.
std::string PlanWrites(const RecoverOptions& options, FileTree& tree, std::vector<Job>& jobs) {
    std::map<FileIdentity, std::string> read;  // each file the run reads, and how messages name it
    for (const Job& job : jobs) {
        if (job.output.empty()) continue;
        if (const std::optional<FileIdentity> identity = tree.Identify(job.path))
            read.emplace(*identity, "the input " + job.path);
    }
    const auto read_too = [&](const std::optional<std::string>& path, const char* what) {
        if (!path || *path == "-") return;
        if (const std::optional<FileIdentity> identity = tree.Identify(*path))
            read.emplace(*identity, std::string(what) + " " + *path);
    };
    read_too(options.passphrase_file, "the passphrase file");
    read_too(options.search.wordlist, "the wordlist");

    std::optional<Place> report;
    if (options.report) {
        // Creating the report through a link to nothing would make a file this plan cannot place.
        if (tree.Inspect(*options.report, false).kind == EntryKind::kSymlink &&
            tree.Inspect(*options.report, true).kind == EntryKind::kMissing)
            return "the report " + *options.report + " is a symbolic link to nothing";
        report = PlaceOf(tree, *options.report);
        if (report && report->rest.empty()) {
            if (const auto it = read.find(report->at); it != read.end())
                return "the report " + *options.report + " is " + it->second + ": it would be overwritten";
        }
    }
    std::map<Place, std::string> written;  // each planned output, and the input it is for
    for (Job& job : jobs) {
        if (job.output.empty()) continue;
        const std::optional<Place> place = PlaceOf(tree, job.output);
        if (!place) continue;
        if (report && *place == *report)
            return "the report " + *options.report + " is the output of " + job.path + " (" + job.output + ")";
        std::string conflict;
        if (const auto [earlier, added] = written.emplace(*place, job.path); !added) {
            // Two inputs with one output (the same name below two PATHs under -o, a file named twice): the
            // later one would be skipped as if its output existed before the run, or replace the earlier's.
            conflict = "its output " + job.output + " is that of " + earlier->second;
        } else if (const auto it = read.find(place->at); options.force && place->rest.empty() && it != read.end()) {
            conflict = "its output " + job.output + " is " + it->second + " of this run: not replaced";
        }
        if (!conflict.empty()) {
            job.output.clear();
            job.message = std::move(conflict);
        }
    }
    return {};
}

std::string OptionName(std::size_t option) { return kCipherOptions[option].option; }

// A worker's keyed instances, one per option for each of the first candidates: keying (SHA-1 and the key
// schedule) depends only on the candidate, so it is done once per run rather than once per file. Reset
// brings back the state right after keying (the vector, RC4's table), and the mode value is applied again
// per trial, so a trial is the one vorrel-identify makes on a fresh instance. Wiped when the worker ends.
class TrialCache {
public:
    static constexpr uint64_t kCachedCandidates = 32;  // a long list is keyed per trial instead

    TrialCache() = default;
    ~TrialCache() {
        for (auto& row : keyed_) {
            for (auto& cipher : row) {
                if (cipher) cipher->Wipe();
            }
        }
    }
    TrialCache(const TrialCache&) = delete;
    TrialCache& operator=(const TrialCache&) = delete;

    /// The trial of candidate `position` (its bytes in `candidate`) with the option and mode.
    [[nodiscard]] bool Opens(uint64_t position, const SecureBytes& candidate, std::size_t option, uint8_t mode,
                             const std::array<uint8_t, kVerifierSize>& verifier) {
        const std::span<const uint8_t> secret(candidate.data(), candidate.size());
        if (position >= kCachedCandidates) return FreshCipherOpens(kCipherOptions[option].id, secret, mode, verifier);
        const auto index = static_cast<std::size_t>(position);
        if (keyed_.size() <= index) keyed_.resize(index + 1);
        std::unique_ptr<TCF_cipher>& cipher = keyed_[index][option];
        if (!cipher) {
            cipher = CreateCipherById(kCipherOptions[option].id);
            cipher->InitFromPassphrase(secret);
        }
        return VerifierOpens(*cipher, verifier.data(), mode);
    }

private:
    std::vector<std::array<std::unique_ptr<TCF_cipher>, kCipherOptions.size()>> keyed_;
};

// Whether the option's Id has a class in this build ("/idea" has none).
bool OptionAvailable(std::size_t option) {
    static const std::array<bool, kCipherOptions.size()> available = [] {
        std::array<bool, kCipherOptions.size()> result{};
        for (std::size_t o = 0; o < kCipherOptions.size(); ++o)
            result[o] = CreateCipherById(kCipherOptions[o].id) != nullptr;
        return result;
    }();
    return available[option];
}

class Recovery {
public:
    Recovery(const RecoverOptions& options, Platform& platform, bool terminal, const CandidateSource& candidates,
             ReportSink* report, unsigned threads, const SearchFindings* searched = nullptr)
        : options_(options),
          platform_(platform),
          candidates_(candidates),
          searched_(searched),
          report_(report),
          threads_(threads),
          terminal_(terminal),
          start_(std::chrono::steady_clock::now()),
          candidate_count_(candidates.KnownTotal().value_or(2)) {}

    // 0, or the signal that ended the run.
    int Run(std::vector<Job> jobs) {
        total_files_ = jobs.size();
        for (const Job& job : jobs) total_bytes_ += job.size;
        std::vector<Job> small, large;
        for (Job& job : jobs) {
            // A body the pipeline threads is recovered on its own, with every thread.
            if (job.size >= kThreadedBodyMinInput) {
                large.push_back(std::move(job));
            } else {
                small.push_back(std::move(job));
            }
        }

        std::atomic<std::size_t> next{0};
        TrialCache main_cache;
        auto work = [&](TrialCache& cache) {
            for (std::size_t i = next++; i < small.size() && !Stopped(); i = next++)
                Finish(Process(small[i], 1, cache), small[i].size);
        };
        {
            std::vector<std::jthread> helpers;
            for (unsigned t = 1; t < std::min<std::size_t>(threads_, small.size()); ++t) {
                try {
                    helpers.emplace_back([&work] {
                        TrialCache cache;
                        work(cache);
                    });
                } catch (const std::system_error&) {
                    break;  // a thread limit: the threads there are do the work
                }
            }
            work(main_cache);
        }
        for (const Job& job : large) {
            if (Stopped()) break;
            Finish(Process(job, threads_, main_cache), job.size);
        }
        if (terminal_) platform_.WriteText("\r\x1b[K");
        return signal_.load();
    }

    const Tally& Counts() const { return tally_; }
    /// Whether the input has its result: a signal's interruption is none.
    bool Finished(const std::string& path) const { return finished_.contains(path) && !interrupted_.contains(path); }
    bool ReportFailed() const { return report_failed_; }

private:
    bool Stopped() {
        if (signal_.load() != 0) return true;
        if (const int signal = platform_.PendingSignal(); signal != 0) {
            int expected = 0;
            signal_.compare_exchange_strong(expected, signal);
            return true;
        }
        return false;
    }

    FileResult Process(const Job& job, unsigned threads, TrialCache& cache) {
        FileResult result;
        result.path = job.path;
        result.output = job.output;
        result.message = job.message;
        if (job.output.empty()) return result;  // failed while walking
        try {
            Recover(job, threads, cache, result);
        } catch (const std::exception& e) {
            result.status = FileStatus::kFailed;
            result.message = FailureText(e);
        }
        // The output is named only where one is, or would be with --dry-run.
        if (result.status != FileStatus::kRecovered && result.status != FileStatus::kSkipped) result.output.clear();
        return result;
    }

    void Recover(const Job& job, unsigned threads, TrialCache& cache, FileResult& result) {
        if (!options_.force && platform_.FileExists(job.output)) {
            result.status = FileStatus::kSkipped;
            result.message = "the output exists";
            return;
        }
        std::array<uint8_t, kVerifierSize> verifier{};
        {
            std::unique_ptr<Stream> input = platform_.OpenInput(job.path);
            const int64_t size = input->Size();
            if (size < static_cast<int64_t>(kVerifierSize)) {
                result.status = FileStatus::kFailed;
                result.message = "too short for this format (" + std::to_string(std::max<int64_t>(size, 0)) + " bytes)";
                return;
            }
            ReadVerifier(*input, verifier);
        }
        std::vector<Match> matches;
        std::vector<SecureBytes> matched;  // the candidates that matched, by index into it
        std::vector<uint64_t> positions;   // ... and where each stands in the source
        if (!FindMatches(verifier, matches, matched, positions, cache, result)) return;
        SecureWipe(verifier.data(), verifier.size());
        if (matches.empty()) {
            result.status = FileStatus::kNoMatch;
            result.message = "no passphrase opens it";
            return;
        }
        Match chosen = matches.front();
        const bool rc4_pair = matches.size() == 2 && matches[0].candidate == matches[1].candidate &&
                              matches[0].option == matches[1].option && kCipherOptions[matches[0].option].id == idRC4;
        if (rc4_pair) {
            if (!ChooseRc4(job, matched[chosen.candidate], chosen, result)) return;
        } else if (matches.size() > 1) {
            result.status = FileStatus::kAmbiguous;
            result.message = std::to_string(matches.size()) + " passphrases, options and modes open it";
            for (const Match& m : matches)
                result.commands.push_back(DecryptCommandLine(job.path, kCipherOptions[m.option].option, m.mode));
            return;
        }
        result.option = OptionName(chosen.option);
        result.cbc = chosen.mode == cmCBC;
        std::vector<std::string> notes;
        if (options_.dry_run) notes.emplace_back("dry run: nothing written");
        if (!result.message.empty()) notes.push_back(result.message);
        // Which line opened it, never the passphrase itself.
        if (candidate_count_ > 1) notes.push_back("passphrase " + std::to_string(positions[chosen.candidate] + 1));
        result.message.clear();
        for (const std::string& note : notes) result.message += (result.message.empty() ? "" : "; ") + note;
        result.status = FileStatus::kRecovered;
        if (options_.dry_run) return;
        Decrypt(job, matched[chosen.candidate], chosen, threads, result);
    }

    // Every candidate against every option and mode, as vorrel-identify tries them; false when a signal
    // stopped it (the result then says so).
    bool FindMatches(const std::array<uint8_t, kVerifierSize>& verifier, std::vector<Match>& matches,
                     std::vector<SecureBytes>& matched, std::vector<uint64_t>& positions, TrialCache& cache,
                     FileResult& result) {
        if (searched_ != nullptr) {
            if (const SearchFinding* found = searched_->Find(verifier)) {
                matched.push_back(found->passphrase);
                positions.push_back(found->position);
                matches.push_back({0, found->option, found->mode});
                if (found->other_mode_too)
                    matches.push_back({0, found->option, found->mode == cmCBC ? uint8_t{cmCFBblock} : uint8_t{cmCBC}});
            }
            return true;
        }
        std::unique_ptr<CandidateCursor> cursor = candidates_.Begin();
        CandidateBatch batch;
        const bool every = candidates_.FindsEveryMatch();
        while (cursor->Next(batch, kBatch)) {
            for (std::size_t c = 0; c < batch.candidates.size(); ++c) {
                const SecureBytes& candidate = batch.candidates[c];
                // The same passphrase listed twice opens the same files: it counts once.
                if (std::find(matched.begin(), matched.end(), candidate) != matched.end()) continue;
                const std::size_t before = matches.size();
                for (const OptionMode& tried : kEveryOptionAndMode) {
                    if (OptionAvailable(tried.option) &&
                        cache.Opens(batch.first + c, candidate, tried.option, tried.mode, verifier))
                        matches.push_back({matched.size(), tried.option, tried.mode});
                }
                if (matches.size() != before) {
                    matched.push_back(candidate);
                    positions.push_back(batch.first + c);
                    if (!every) break;
                }
                if (Stopped()) {
                    Interrupted(result);
                    return false;
                }
            }
            if (!every && !matches.empty()) break;
        }
        return true;
    }

    bool ChooseRc4(const Job& job, const SecureBytes& passphrase, Match& chosen, FileResult& result) {
        const std::span<const uint8_t> secret(passphrase.data(), passphrase.size());
        std::vector<uint8_t> cfb, cbc;
        bool whole_cfb = false, whole_cbc = false;
        const auto head = [&](uint8_t mode, std::vector<uint8_t>& plain, bool& whole) {
            const std::unique_ptr<Stream> input = platform_.OpenInput(job.path);
            return DecryptBodyHead(*input, idRC4, mode, secret, kRc4HeadBytes, plain, whole);
        };
        if (!head(cmCFBblock, cfb, whole_cfb) || !head(cmCBC, cbc, whole_cbc)) {
            result.status = FileStatus::kFailed;
            result.message = "the file changed while it was read";
            return false;
        }
        const Rc4Evidence evidence = ChooseRc4Candidate(cfb, cbc, whole_cfb && whole_cbc);
        // --cfb or --cbc leaves one mode out of the search; the content still decides what the file is.
        const bool cbc_left_out = options_.search.cfb_only, cfb_left_out = options_.search.cbc_only;
        switch (evidence.verdict) {
            case Rc4Verdict::kSame:
                chosen.mode = cfb_left_out ? uint8_t{cmCBC} : uint8_t{cmCFBblock};
                result.message = "both RC4 modes give the same bytes";
                return true;
            case Rc4Verdict::kFirst:
            case Rc4Verdict::kSecond:
                chosen.mode = evidence.verdict == Rc4Verdict::kFirst ? uint8_t{cmCFBblock} : uint8_t{cmCBC};
                if ((chosen.mode == cmCBC && cbc_left_out) || (chosen.mode == cmCFBblock && cfb_left_out)) {
                    result.status = FileStatus::kNoMatch;
                    result.message = std::string("RC4 opens it in both modes and the content shows ") +
                                     (cbc_left_out ? "/cbc, which --cfb" : "CFB, which --cbc") +
                                     " leaves out: nothing written";
                    return false;
                }
                result.message = "RC4 mode chosen from the content";
                return true;
            case Rc4Verdict::kUndecided: break;
        }
        result.status = FileStatus::kAmbiguous;
        result.message = "RC4 opens it in both modes and the content does not tell which";
        result.commands.push_back(DecryptCommandLine(job.path, "/rc4", cmCFBblock));
        result.commands.push_back(DecryptCommandLine(job.path, "/rc4", cmCBC));
        return false;
    }

    void Decrypt(const Job& job, const SecureBytes& passphrase, const Match& chosen, unsigned threads,
                 FileResult& result) {
        if (options_.output_dir && !job.folder_made) {
            result.status = FileStatus::kFailed;
            result.message = "cannot make the folder " + Parent(job.output);
            return;
        }
        // Never half-written: the output stays a temporary file until Commit, and without --force a file that
        // appeared meanwhile is not replaced.
        std::unique_ptr<OutputFile> output =
            options_.force ? platform_.CreateOutput(job.output) : platform_.CreateNewOutput(job.output);
        const BodyOutcome outcome =
            DecryptIdentifiedFile(platform_, job.path, kCipherOptions[chosen.option].id, chosen.mode,
                                  {passphrase.data(), passphrase.size()}, *output, threads);
        if (outcome.code == kExitWrongPassphrase) {
            result.status = FileStatus::kFailed;
            result.message = "the file changed while it was read";
            return;
        }
        if (outcome.code != kExitOk) {
            int expected = 0;
            signal_.compare_exchange_strong(expected, outcome.code - kExitSignalBase);
            Interrupted(result);
            return;
        }
        output->Commit();
        result.bytes = outcome.bytes;
    }

    void Interrupted(FileResult& result) {
        {
            const std::lock_guard lock(mutex_);
            interrupted_.insert(result.path);
        }
        result.status = FileStatus::kFailed;
        result.option.clear();
        result.message = "interrupted by signal " + std::to_string(signal_.load()) + ": nothing written";
    }

    // The progress counts input bytes, of which the total is known from the start.
    void Finish(const FileResult& result, uint64_t input_bytes) {
        const std::lock_guard lock(mutex_);
        tally_.Add(result);
        finished_.insert(result.path);
        ++done_files_;
        done_bytes_ += input_bytes;
        if (report_ != nullptr && !report_->WriteLine(ReportLine(result))) report_failed_ = true;
        const bool quiet = terminal_ && result.status == FileStatus::kRecovered && !options_.dry_run;
        const auto now = std::chrono::steady_clock::now();
        if (!terminal_) {
            platform_.WriteText(ConsoleLines(result, options_.dry_run));
            return;
        }
        std::string text;
        if (!quiet) text = "\r\x1b[K" + ConsoleLines(result, options_.dry_run);
        if (!quiet || now - last_draw_ >= kRedrawInterval || done_files_ == total_files_) {
            text += ProgressLine(now);
            last_draw_ = now;
        }
        if (!text.empty()) platform_.WriteText(text);
    }

    std::string ProgressLine(std::chrono::steady_clock::time_point now) const {
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double rate = seconds > 0 ? static_cast<double>(done_bytes_) / seconds : 0;
        char line[160];
        const double left =
            rate > 0 && total_bytes_ > done_bytes_ ? static_cast<double>(total_bytes_ - done_bytes_) / rate : 0;
        (void)std::snprintf(line, sizeof(line), "\r\x1b[Kfiles %zu/%zu, %.1f MB, %.1f MB/s, %.0f s left", done_files_,
                            total_files_, static_cast<double>(done_bytes_) / 1e6, rate / 1e6, left);
        return line;
    }

    const RecoverOptions& options_;
    Platform& platform_;
    const CandidateSource& candidates_;
    const SearchFindings* searched_;  // a search ran before: its finding is each file's match
    ReportSink* report_;
    const unsigned threads_;
    const bool terminal_;
    const std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_{};
    std::atomic<int> signal_{0};
    std::mutex mutex_;
    Tally tally_;
    std::set<std::string> finished_, interrupted_;
    bool report_failed_ = false;
    std::size_t total_files_ = 0, done_files_ = 0;
    uint64_t total_bytes_ = 0, done_bytes_ = 0;
    const uint64_t candidate_count_;
};

int UsageError(Platform& platform, const std::string& error) {
    platform.WriteErrorText("vorrel-recover: " + error + "\nTry 'vorrel-recover --help' for more information.\n");
    return kRecoverUsage;
}

int StartFailure(Platform& platform, const std::string& error) {
    platform.WriteErrorText("vorrel-recover: " + error + "\n");
    return kRecoverFailedStart;
}

}  // namespace

uint64_t PathHash(const std::string& path) noexcept {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : path) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

namespace {

int Recover(const std::vector<std::string>& args, Platform& platform, FileTree& tree) {
    const ParseResult parsed = ParseRecoverArguments(args);
    if (!parsed.error.empty()) return UsageError(platform, parsed.error);
    const RecoverOptions& options = parsed.options;
    if (options.help) {
        platform.WriteText(RecoverHelpText());
        return kRecoverOk;
    }
    if (options.version) {
        platform.WriteText(RecoverVersionText());
        return kRecoverOk;
    }
    if (const std::string error = CheckHashOptions(options); !error.empty()) return UsageError(platform, error);
    if (options.hash_file) return RunHashSearch(options, platform, tree);
    if (options.paths.empty()) return UsageError(platform, "missing PATH");
    // Everything that can fail the start is checked before anything is created.
    if (const std::string error = CheckSearchRequest(options.search, options.passphrase_file.has_value());
        !error.empty())
        return UsageError(platform, error);
    SearchInput search_input;
    try {
        search_input = OpenSearchInput(options.search, tree, [&platform] { return platform.PendingSignal() != 0; });
    } catch (const EFileError& e) {
        // A signal while a FIFO is opened fails the open: the run then ended by the signal.
        if (const int signal = platform.PendingSignal(); signal != 0) return kExitSignalBase + signal;
        return StartFailure(platform, "cannot open the wordlist '" + e.Path() + "': " + e.Reason());
    }
    // The walk and the plan of what is written come before the passphrase is asked and before anything is
    // created.
    std::vector<Job> jobs = Walker(options, tree).Collect();
    if (options.extract) {
        std::vector<std::pair<std::string, std::string>> files;
        files.reserve(jobs.size());
        for (const Job& job : jobs) files.emplace_back(job.path, job.output.empty() ? job.message : "");
        return ExtractHashLines(files, platform, tree);
    }
    if (const std::string conflict = PlanWrites(options, tree, jobs); !conflict.empty())
        return StartFailure(platform, conflict);
    std::unique_ptr<PassphraseList> candidates;
    if (options.search.Active()) {
        candidates = std::make_unique<PassphraseList>();
    } else if (options.passphrase_file) {
        try {
            candidates = ReadPassphraseFile(platform, *options.passphrase_file);
        } catch (const std::exception& e) {
            // A signal while a FIFO is opened or read fails it: the run then ended by the signal.
            if (const int signal = platform.PendingSignal(); signal != 0) return kExitSignalBase + signal;
            return StartFailure(platform, FailureText(e));
        }
        if (candidates->Candidates().empty())
            return StartFailure(platform, "no passphrase in " + *options.passphrase_file);
    } else {
        const bool terminal = platform.StandardInputIsTerminal();
        // On standard error, so that standard output holds only the results.
        if (terminal) platform.WriteErrorText("Passphrase: ");
        candidates = ReadOnePassphrase(platform);
        if (terminal) platform.WriteErrorText("\n");
        if (!candidates) return kExitSignalBase + platform.PendingSignal();
    }

    if (options.output_dir && !options.dry_run && !tree.MakeFolders(*options.output_dir))
        return StartFailure(platform, "cannot make the output folder " + *options.output_dir);
    std::unique_ptr<ReportSink> report;
    if (options.report) {
        report = tree.CreateReport(*options.report);
        if (!report) return StartFailure(platform, "cannot create the report " + *options.report);
    }
    // Other shards are other runs over the same tree: the plan above took in all of its files.
    if (options.shards != 0) {
        std::erase_if(jobs, [&](const Job& job) { return PathHash(job.path) % options.shards + 1 != options.shard; });
    }
    // The output folders are made before any thread starts: making one depends on the umask, which the
    // output layer reads by setting it.
    if (options.output_dir && !options.dry_run) {
        std::set<std::string> made;
        for (Job& job : jobs) {
            const std::string parent = Parent(job.output);
            if (job.output.empty() || parent.empty() || made.contains(parent)) continue;
            if (tree.MakeFolders(parent)) {
                made.insert(parent);
            } else {
                job.folder_made = false;
            }
        }
    }
    const unsigned threads = options.jobs != 0 ? options.jobs : tree.Cores();
    SearchFindings searched;
    if (options.search.Active()) {
        std::vector<std::string> inputs;
        for (const Job& job : jobs) {
            if (!job.output.empty() && (options.force || !platform.FileExists(job.output))) inputs.push_back(job.path);
        }
        if (const int stopped = RunSearchPhase(options.search, std::move(search_input), inputs, platform,
                                               tree.OutputIsTerminal(), threads, searched);
            stopped != 0)
            return stopped;
    }
    Recovery recovery(options, platform, tree.OutputIsTerminal(), *candidates, report.get(), threads,
                      options.search.Active() ? &searched : nullptr);
    const int signal = recovery.Run(std::move(jobs));
    candidates->Wipe();
    platform.WriteText(SummaryText(recovery.Counts(), options.dry_run));
    if (recovery.ReportFailed()) platform.WriteErrorText("vorrel-recover: writing the report failed\n");
    if (signal != 0 && options.search.Active() && !options.dry_run) {
        // Passphrases found but not yet written: a resumed search must start at or before the earliest one.
        std::optional<uint64_t> resume;
        std::string unwritten;
        for (const auto& [path, position] : searched.FoundInputs()) {
            if (recovery.Finished(path)) continue;
            resume = std::min(resume.value_or(position), position);
            unwritten += (unwritten.empty() ? "" : ", ") + path;
        }
        if (resume)
            platform.WriteText("found but not written: " + unwritten + ": resume with " +
                               ResumeOptions(options.search, *resume) + "\n");
    }
    if (signal != 0) return kExitSignalBase + signal;
    const Tally& tally = recovery.Counts();
    const bool complete = tally.counts[2] == 0 && tally.counts[3] == 0 && tally.counts[4] == 0;
    return complete && !recovery.ReportFailed() ? kRecoverOk : kRecoverIncomplete;
}

}  // namespace

int RunRecoverCommand(const std::vector<std::string>& args, Platform& platform, FileTree& tree) {
    // Each file's failures are its own; what escapes is the run's (out of memory, say): no file was finished.
    try {
        return Recover(args, platform, tree);
    } catch (const std::exception& e) {
        if (const int signal = platform.PendingSignal(); signal != 0) return kExitSignalBase + signal;
        return StartFailure(platform, FailureText(e));
    }
}

}  // namespace vorrel::recover
