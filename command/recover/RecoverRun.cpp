#include "command/recover/RecoverRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "command/DecryptFile.h"
#include "command/ExitCodes.h"
#include "command/IdentifyRun.h"
#include "command/Pipeline.h"
#include "command/Progress.h"
#include "command/ToolInfo.h"
#include "command/recover/HashRun.h"
#include "command/recover/PassphraseList.h"
#include "command/recover/RecoverBody.h"
#include "command/recover/RecoverEstimate.h"
#include "command/recover/RecoverOptions.h"
#include "command/recover/RecoverReport.h"
#include "command/recover/SearchRun.h"
#include "format/CipherOptions.h"
#include "format/Messages.h"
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
    bool folder_made = true;    // the output's folder under --output-dir exists
    std::string folder_reason;  // why it does not
    // Where the input is found again: its folder, its name there, and the file the walk saw.
    std::shared_ptr<const Place> input_folder;
    std::string input_name;
    bool follow = false;  // a link at input_name is followed (a PATH named on the command line, --follow)
    FileId id;
    uint32_t mode = 0777;  // its permission bits: the output's are never wider
    std::shared_ptr<const Place> output_folder;
    std::string output_name;
    std::size_t order = 0;  // the place in the walk: lines off a terminal and the failed list follow it
};

struct Match {
    std::size_t candidate;
    std::size_t option;  // index into kCipherOptions
    uint8_t mode;
};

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

// Folders deeper than this below a PATH are reported, not walked: every place below is kept in memory.
constexpr std::size_t kMaxDepth = 256;

// A name that is the extension alone, ".enc" in any case: it has no output name.
bool OnlyExtension(const std::string& name) { return name.size() == 4 && !MakeOutputName("x" + name).empty(); }
constexpr const char* kNoOutputName = "the name is only the extension .enc: there is no output name (rename it)";

// Whether the heap can still give a thread's stack and a file's keyed ciphers, through the same path.
bool RoomForAnotherThread() noexcept {
    constexpr std::size_t kRoom = std::size_t{16} << 20;
    void* volatile probe = std::malloc(kRoom);  // NOLINT(cppcoreguidelines-no-malloc): a probe, freed at once
    if (probe == nullptr) return false;
    std::free(probe);  // NOLINT(cppcoreguidelines-no-malloc)
    return true;
}

// Running out of memory, as the library reports it too (a block cipher's buffers).
bool OutOfMemory(const std::exception& failure) {
    return dynamic_cast<const std::bad_alloc*>(&failure) != nullptr ||
           (dynamic_cast<const Exception*>(&failure) != nullptr &&
            std::string_view(failure.what()) == kInsufficientMemory);
}

// What a failure says in a file's line: in words, never a type of the language's library.
std::string RunFailureText(const std::exception& failure) {
    return OutOfMemory(failure) ? std::string(kMessageOutOfMemory) : FailureText(failure);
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
                    WalkFolder(std::make_shared<const Place>(Place{path, {}, options_.follow}), info.identity);
                }
            } else {
                const std::string output = MakeOutputName(BaseName(path));
                auto as_given = std::make_shared<const Place>();
                AddFile(path, info, as_given, path, true, options_.output_dir ? OutputPlace({}) : as_given,
                        output.empty() || options_.output_dir ? output : MakeOutputName(path));
            }
        }
        return std::move(jobs_);
    }

private:
    void Fail(const std::string& path, const std::string& message) {
        Job job;
        job.path = path;
        job.message = message;
        jobs_.push_back(std::move(job));
    }

    std::shared_ptr<const Place> OutputPlace(const std::vector<std::string>& folders) const {
        return std::make_shared<const Place>(Place{*options_.output_dir, folders, options_.follow});
    }

    void AddFile(const std::string& path, const EntryInfo& info, std::shared_ptr<const Place> folder,
                 const std::string& name, bool follow, std::shared_ptr<const Place> output_folder,
                 const std::string& output_name) {
        if (info.kind == EntryKind::kMissing) return Fail(path, "No such file or folder");
        if (info.kind == EntryKind::kUnknown) return Fail(path, info.reason);
        if (info.kind != EntryKind::kFile) return Fail(path, "not a regular file");
        if (output_name.empty())
            return Fail(path, OnlyExtension(BaseName(path)) ? kNoOutputName : "the name does not end in .enc");
        std::string output = PlacePath(*output_folder, output_name);
        Job job;
        job.path = path;
        job.output = std::move(output);
        job.size = info.size;
        job.input_folder = std::move(folder);
        job.input_name = name;
        job.follow = follow;
        job.id = info.id;
        job.mode = info.mode;
        job.output_folder = std::move(output_folder);
        job.output_name = output_name;
        jobs_.push_back(std::move(job));
    }

    // Each folder is read through its place, one name at a time from the PATH, never by a joined path: the
    // tree may be deeper than the system's longest path.
    void WalkFolder(const std::shared_ptr<const Place>& folder, const std::string& identity) {
        const std::string shown = PlacePath(*folder, "");
        if (folder->folders.size() > kMaxDepth)
            return Fail(shown, "more than " + std::to_string(kMaxDepth) + " folders deep: not walked");
        FolderContents contents;
        std::string reason;
        if (!tree_.ReadFolder(*folder, contents, reason)) return Fail(shown, "cannot read the folder: " + reason);
        if (contents.identity != identity) return Fail(shown, "another folder took its place during the walk");
        std::sort(contents.entries.begin(), contents.entries.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::shared_ptr<const Place> output_folder = options_.output_dir ? OutputPlace(folder->folders) : folder;
        for (const auto& [name, info] : contents.entries) {
            const std::string path = PlacePath(*folder, name);
            const std::string output_name = MakeOutputName(name);
            if (info.kind == EntryKind::kUnknown) {
                // What cannot be looked at may be a folder or a file of this format: a failure, not a miss.
                const bool skipped = (info.listed == EntryKind::kSymlink && !options_.follow) ||
                                     ((info.listed == EntryKind::kFile || info.listed == EntryKind::kOther ||
                                       info.listed == EntryKind::kSymlink) &&
                                      output_name.empty());
                if (!skipped) Fail(path, info.reason);
                continue;
            }
            if (info.kind == EntryKind::kSymlink) continue;  // followed only with --follow
            if (info.kind == EntryKind::kDirectory) {
                // Each folder once: a link back up the tree would otherwise never end.
                if (!visited_.insert(info.identity).second) continue;
                Place below = *folder;
                below.folders.push_back(name);
                WalkFolder(std::make_shared<const Place>(std::move(below)), info.identity);
                continue;
            }
            if (output_name.empty()) {
                if (OnlyExtension(name)) Fail(path, kNoOutputName);
                continue;
            }
            AddFile(path, info, folder, name, options_.follow, output_folder, output_name);
        }
    }

    const RecoverOptions& options_;
    FileTree& tree_;
    std::vector<Job> jobs_;
    std::set<std::string> visited_;
};

// Where a path leads: the file there, or, while nothing is there yet, the nearest folder above that exists
// and the names below it. Two paths with one place name one file, through any link or second name.
struct WritePlace {
    FileIdentity at;
    std::string rest;  // empty: the file itself exists
    auto operator<=>(const WritePlace&) const = default;
};

std::optional<WritePlace> PlaceOf(FileTree& tree, const std::string& path) {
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
            WritePlace place{*identity, {}};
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

    std::optional<WritePlace> report;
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
    std::map<WritePlace, std::string> written;  // each planned output, and the input it is for
    for (Job& job : jobs) {
        if (job.output.empty()) continue;
        const std::optional<WritePlace> place = PlaceOf(tree, job.output);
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

// The job's input as the walk found it: through its folder, and refused when another file took its place.
std::unique_ptr<Stream> OpenInput(FileTree& tree, const Job& job) {
    return tree.OpenInput(*job.input_folder, job.input_name, job.follow, job.id, job.path);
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
    Recovery(const RecoverOptions& options, Platform& platform, FileTree& tree, bool terminal,
             const CandidateSource& candidates, ReportSink* report, unsigned threads,
             const SearchFindings* searched = nullptr, const std::map<std::string, FileResult>* earlier = nullptr)
        : options_(options),
          platform_(platform),
          tree_(tree),
          candidates_(candidates),
          searched_(searched),
          earlier_(earlier),
          report_(report),
          threads_(threads),
          terminal_(terminal),
          line_(terminal_ ? platform.StandardOutputTerminal() : OutputTerminal{}),
          start_(std::chrono::steady_clock::now()),
          candidate_count_(candidates.KnownTotal().value_or(2)) {}

    // 0, or the signal that ended the run.
    int Run(std::vector<Job> jobs) {
        total_files_ = jobs.size();
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            jobs[i].order = i;
            total_bytes_ += jobs[i].size;
        }
        estimate_ = RecoverEstimate(total_files_, total_bytes_);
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
        // A file that ran out of memory beside other threads (their stacks take the address space under a
        // limit) is tried again once they have ended.
        std::vector<std::size_t> again;
        std::mutex again_mutex;
        const bool beside = threads_ > 1 && small.size() > 1;
        auto work = [&](TrialCache& cache) {
            for (std::size_t i = next++; i < small.size() && !Stopped(); i = next++) {
                const auto begun = std::chrono::steady_clock::now();
                FileResult result = Process(small[i], 1, cache);
                if (beside && result.status == FileStatus::kFailed && result.message == kMessageOutOfMemory) {
                    const std::lock_guard lock(again_mutex);
                    again.push_back(i);
                    continue;
                }
                Finish(result, small[i], begun, 1);
            }
        };
        {
            std::vector<std::jthread> helpers;
            for (unsigned t = 1; t < std::min<std::size_t>(threads_, small.size()); ++t) {
                // Each thread's stack takes address space: one more starts only while room for a file's work
                // is left beside it (under an address-space limit, ulimit -v).
                if (!RoomForAnotherThread()) break;
                try {
                    helpers.emplace_back([&work] {
                        TrialCache cache;
                        work(cache);
                    });
                } catch (const std::system_error&) {
                    break;  // a thread limit: the threads there are do the work
                } catch (const std::bad_alloc&) {
                    break;  // no memory for one more (an address-space limit): the same
                }
            }
            work(main_cache);
        }
        for (const std::size_t i : again) {
            if (Stopped()) break;
            const auto begun = std::chrono::steady_clock::now();
            Finish(Process(small[i], 1, main_cache), small[i], begun, 1);
        }
        for (const Job& job : large) {
            if (Stopped()) break;
            const auto begun = std::chrono::steady_clock::now();
            Finish(Process(job, threads_, main_cache), job, begun, threads_);
        }
        {
            const std::lock_guard lock(mutex_);
            PrintHeld(true);  // the lines held for files a signal left undone
        }
        if (terminal_) platform_.WriteText(line_.Clear());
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
            result.message = RunFailureText(e);
        }
        if (result.status == FileStatus::kSkipped && earlier_ != nullptr) {
            if (const auto found = earlier_->find(job.path); found != earlier_->end())
                CarryEarlier(found->second, result);
        }
        // The output is named only where one is, or would be with --dry-run.
        if (result.status != FileStatus::kRecovered && result.status != FileStatus::kSkipped) result.output.clear();
        return result;
    }

    void Recover(const Job& job, unsigned threads, TrialCache& cache, FileResult& result) {
        // With --pipe-to nothing is written at the output name: what is there is not this run's business.
        if (options_.pipe_to.empty() && !options_.force && tree_.OutputExists(*job.output_folder, job.output_name)) {
            result.status = FileStatus::kSkipped;
            result.message = "the output exists";
            return;
        }
        std::array<uint8_t, kVerifierSize> verifier{};
        {
            std::unique_ptr<Stream> input = OpenInput(tree_, job);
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
            const std::unique_ptr<Stream> input = OpenInput(tree_, job);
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
            result.message = "cannot make the folder " + Parent(job.output) + ": " + job.folder_reason;
            return;
        }
        if (!options_.pipe_to.empty()) return PipeTo(job, passphrase, chosen, threads, result);
        // Never half-written: the output stays a temporary file until Commit, and without --force a file that
        // appeared meanwhile is not replaced.
        // The input is opened first: what stands at its name now must still be the file the walk saw.
        std::unique_ptr<Stream> input = OpenInput(tree_, job);
        std::unique_ptr<OutputFile> output;
        const auto open_output = [&]() -> Stream& {
            output = tree_.CreateOutput(*job.output_folder, job.output_name, job.output, options_.force,
                                        options_.follow, job.mode);
            return *output;
        };
        // The run draws its own progress, per file.
        NoProgress no_progress;
        const DecryptOutcome outcome = DecryptFile(platform_, *input, kCipherOptions[chosen.option].id, chosen.mode,
                                                   {passphrase.data(), passphrase.size()}, open_output,
                                                   BodySettingsForThreads(threads), no_progress);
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

    // --pipe-to: the plaintext goes to the command's standard input and nowhere else. The file is recovered only
    // when the command read all of it and exited 0; a body cut short (a signal, a read failure) kills the
    // command before its input closes, so it never takes a partial plaintext for the whole.
    void PipeTo(const Job& job, const SecureBytes& passphrase, const Match& chosen, unsigned threads,
                FileResult& result) {
        std::unique_ptr<Stream> input = OpenInput(tree_, job);
        std::unique_ptr<PipedCommand> command;
        const auto open_output = [&]() -> Stream& {
            command = tree_.StartCommand(CommandFor(job));
            return *command;
        };
        NoProgress no_progress;
        DecryptOutcome outcome;
        bool cut = false;  // the command stopped taking its input
        try {
            outcome = DecryptFile(platform_, *input, kCipherOptions[chosen.option].id, chosen.mode,
                                  {passphrase.data(), passphrase.size()}, open_output, BodySettingsForThreads(threads),
                                  no_progress);
        } catch (const EStreamError& e) {
            const bool writing = std::string_view(e.what()) == kStreamWriteError;
            if (const int signal = platform_.PendingSignal(); signal != 0 && command) {
                outcome.code = kExitSignalBase + signal;
            } else if (!command || !writing) {
                throw;  // the input's failure; the command is killed as it goes
            } else {
                cut = true;
            }
        }
        if (outcome.code == kExitWrongPassphrase) {
            result.status = FileStatus::kFailed;
            result.message = "the file changed while it was read";
            return;
        }
        if (outcome.code != kExitOk) {
            command->Abandon();
            (void)command->Finish();
            int expected = 0;
            signal_.compare_exchange_strong(expected, outcome.code - kExitSignalBase);
            Interrupted(result);
            result.message += "; " + options_.pipe_to.front() + " was killed";
            return;
        }
        const CommandEnd end = command->Finish();
        result.piped = true;
        result.command_exit = end.exit_code;
        result.command_signal = end.signal;
        if (!cut && end.Succeeded()) {
            result.bytes = outcome.bytes;
            return;
        }
        result.status = FileStatus::kFailed;
        const std::string& name = options_.pipe_to.front();
        if (end.exit_code < 0) {
            result.message = name + " was ended by signal " + std::to_string(end.signal);
        } else if (end.exit_code != 0) {
            result.message = name + " exited with status " + std::to_string(end.exit_code);
        } else {
            result.message = name + " exited 0 without reading all of the plaintext";
        }
        result.message += ": not recovered; what it left is its own";
    }

    // --pipe-to's words with each {} in the arguments replaced by the output name; a name that begins with '-'
    // gets "./", so the command cannot take it for an option.
    std::vector<std::string> CommandFor(const Job& job) const {
        const std::string name = job.output.starts_with('-') ? "./" + job.output : job.output;
        std::vector<std::string> argv = options_.pipe_to;
        for (std::size_t i = 1; i < argv.size(); ++i) {
            for (std::size_t at = argv[i].find("{}"); at != std::string::npos;
                 at = argv[i].find("{}", at + name.size()))
                argv[i].replace(at, 2, name);
        }
        return argv;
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

    // The progress counts input bytes, of which the total is known from the start; the file took its
    // threads from begun until now.
    void Finish(const FileResult& result, const Job& job, std::chrono::steady_clock::time_point begun,
                unsigned threads) {
        const std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        tally_.Add(result, job.order);
        finished_.insert(result.path);
        ++done_files_;
        done_bytes_ += job.size;
        estimate_.Add(job.size, std::chrono::duration<double>(now - begun).count(), threads);
        if (report_ != nullptr && !report_->WriteLine(ReportLine(result))) report_failed_ = true;
        const bool quiet = terminal_ && result.status == FileStatus::kRecovered && !options_.dry_run;
        if (!terminal_) {
            // In the walk's order, whichever file finished first, so that two runs' logs compare line by line.
            held_.emplace(job.order, ConsoleLines(result, options_.dry_run));
            PrintHeld(false);
            return;
        }
        std::string text;
        if (!quiet) text = line_.Clear() + ConsoleLines(result, options_.dry_run);
        if (!quiet || now - last_draw_ >= kRedrawInterval || done_files_ == total_files_) {
            text += line_.Redraw(ProgressText(now));
            last_draw_ = now;
        }
        if (!text.empty()) platform_.WriteText(text);
    }

    // The held lines from the next one in order on, as far as they follow one another (all: every one). Under
    // mutex_.
    void PrintHeld(bool all) {
        while (!held_.empty() && (all || held_.begin()->first == next_line_)) {
            platform_.WriteText(held_.begin()->second);
            next_line_ = held_.begin()->first + 1;
            held_.erase(held_.begin());
        }
    }

    std::string ProgressText(std::chrono::steady_clock::time_point now) const {
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double rate = seconds > 0 ? static_cast<double>(done_bytes_) / seconds : 0;
        char line[160];
        (void)std::snprintf(line, sizeof(line), "files %zu/%zu, %s of %s, %.1f MB/s", done_files_, total_files_,
                            Megabytes(done_bytes_).c_str(), Megabytes(total_bytes_).c_str(), rate / 1e6);
        std::string text = line;
        if (const std::optional<double> left = estimate_.SecondsLeft(threads_))
            text += ", " + Duration(*left) + " left";
        return text;
    }

    const RecoverOptions& options_;
    Platform& platform_;
    FileTree& tree_;
    const CandidateSource& candidates_;
    const SearchFindings* searched_;                    // a search ran before: its finding is each file's match
    const std::map<std::string, FileResult>* earlier_;  // an earlier run's report lines, by path
    ReportSink* report_;
    const unsigned threads_;
    const bool terminal_;
    TerminalLine line_;  // the redrawn progress line, under mutex_
    RecoverEstimate estimate_{0, 0};
    const std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_{};
    std::atomic<int> signal_{0};
    std::mutex mutex_;
    Tally tally_;
    std::set<std::string> finished_, interrupted_;
    std::map<std::size_t, std::string> held_;  // off a terminal: finished files' lines waiting for earlier ones
    std::size_t next_line_ = 0;
    bool report_failed_ = false;
    std::size_t total_files_ = 0, done_files_ = 0;
    uint64_t total_bytes_ = 0, done_bytes_ = 0;
    const uint64_t candidate_count_;
};

int UsageError(Platform& platform, const std::string& error) {
    return ToolUsageError(platform, "vorrel-recover", DisplayText(error), kRecoverUsage);
}

int StartFailure(Platform& platform, const std::string& error) {
    platform.WriteErrorText("vorrel-recover: " + DisplayText(error) + "\n");
    return kRecoverFailedStart;
}

// Where the run's lines go: standard output, each write checked, or standard error while standard output
// holds the report (--report -).
class RunConsole final : public RelayPlatform {
public:
    RunConsole(Platform& real, bool to_error) : RelayPlatform(real), to_error_(to_error) {}
    void WriteText(std::string_view text) override {
        if (to_error_) return Real().WriteErrorText(text);
        if (const int error = Real().WriteResultText(text); error != 0) {
            int none = 0;
            error_.compare_exchange_strong(none, error);
        }
    }
    /// 0, or the error of the first line that could not be written.
    [[nodiscard]] int Error() const noexcept { return error_.load(); }

private:
    const bool to_error_;
    std::atomic<int> error_{0};
};

// The report as JSON lines on standard output.
class OutputReport final : public ReportSink {
public:
    explicit OutputReport(Platform& platform) : platform_(platform) {}
    bool WriteLine(const std::string& line) override { return platform_.WriteResultText(line + "\n") == 0; }

private:
    Platform& platform_;
};

constexpr std::size_t kReportLineLimit = std::size_t{4} << 20;

// Reads an earlier report line by line, keeping the lines of the wanted paths, a later line over an earlier.
// With wanted null it only checks: false when the file holds a line that is not one of a report (a file
// named by mistake: nothing is appended to it); only the last line may be cut short, by a crash. ends_line: its last
// byte is a line break (or it is empty). Throws when it cannot be read.
bool ReadEarlierReport(FileTree& tree, const std::string& path, const std::set<std::string>* wanted,
                       std::map<std::string, FileResult>& kept, bool& ends_line) {
    static constexpr std::string_view kStart = "{\"path\":";
    const std::unique_ptr<Stream> input = tree.OpenWordlist(path, {});
    std::vector<uint8_t> buffer(std::size_t{1} << 16);
    std::string line;
    ends_line = true;
    for (;;) {
        const std::ptrdiff_t got = input->Read(buffer.data(), buffer.size());
        if (got < 0) throw EStreamError(kStreamReadError);
        if (got == 0) break;
        for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
            const char c = static_cast<char>(buffer[i]);
            if (c != '\n') {
                if (line.size() >= kReportLineLimit) return false;
                line += c;
                continue;
            }
            if (!line.empty()) {
                std::optional<FileResult> record = ParseReportLine(line);
                // Checked before (wanted null); read again, the line a crash cut short has been ended.
                if (!record && wanted == nullptr) return false;
                if (record && wanted != nullptr && wanted->contains(record->path))
                    kept[record->path] = std::move(*record);
            }
            line.clear();
        }
        ends_line = line.empty();
    }
    return line.empty() || kStart.starts_with(std::string_view(line).substr(0, kStart.size()));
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

void OutputFailed(Platform& platform, int error) {
    platform.WriteErrorText("vorrel-recover: cannot write standard output: " + SystemReason(error) + "\n");
}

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
    if (options.paths.empty() && !options.search.Lists()) return UsageError(platform, "missing PATH");
    if (!options.pipe_to.empty()) {
        if (const std::string why = tree.CannotRun(options.pipe_to.front()); !why.empty())
            return StartFailure(platform, why);
    }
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
    // Printing the candidates or their count needs no PATH.
    if (options.search.Lists()) return RunListing(options.search, std::move(search_input), platform);
    // The walk and the plan of what is written come before the passphrase is asked and before anything is
    // created.
    std::vector<Job> jobs = Walker(options, tree).Collect();
    const bool nothing_found = jobs.empty();
    if (options.extract) {
        // Each file opened as the walk found it, as a search opens it.
        std::vector<SearchFile> files;
        std::vector<std::string> failures;
        for (const Job& job : jobs) {
            files.push_back({job.path, [&tree, &job] { return OpenInput(tree, job); }});
            failures.push_back(job.output.empty() ? job.message : "");
        }
        return ExtractHashLines(files, failures, platform);
    }
    if (const std::string conflict = PlanWrites(options, tree, jobs); !conflict.empty())
        return StartFailure(platform, conflict);
    // An existing report is appended to, once it is known to be one.
    const bool report_to_output = options.report == "-";
    const bool earlier_report =
        options.report && !report_to_output && tree.Inspect(*options.report, true).kind == EntryKind::kFile;
    bool report_ends_line = true;
    if (earlier_report) {
        bool valid = false;
        try {
            std::map<std::string, FileResult> none;
            valid = ReadEarlierReport(tree, *options.report, nullptr, none, report_ends_line);
        } catch (const std::exception& e) {
            return StartFailure(platform, "cannot read the report " + *options.report + ": " + RunFailureText(e));
        }
        if (!valid)
            return StartFailure(platform, "the report " + *options.report +
                                              " exists and holds lines that are no report's: nothing is added to it");
    }
    std::unique_ptr<PassphraseList> candidates;
    if (options.search.Active()) {
        candidates = std::make_unique<PassphraseList>();
    } else if (options.passphrase_file) {
        const bool standard_input = *options.passphrase_file == "-";
        // Typed at a terminal, every candidate would be echoed.
        if (standard_input && platform.StandardInputIsTerminal())
            return StartFailure(platform,
                                "--passphrase-file - reads standard input, which is a terminal: pipe the list in, or "
                                "leave the option out to type one passphrase");
        try {
            if (standard_input) {
                const std::unique_ptr<Stream> input =
                    tree.OpenWordlist("-", [&platform] { return platform.PendingSignal() != 0; });
                candidates = ReadPassphraseList(*input, "standard input");
            } else {
                candidates = ReadPassphraseFile(platform, *options.passphrase_file);
            }
        } catch (const std::exception& e) {
            // A signal while a FIFO is opened or read fails it: the run then ended by the signal.
            if (const int signal = platform.PendingSignal(); signal != 0) return kExitSignalBase + signal;
            return StartFailure(platform, RunFailureText(e));
        }
        if (candidates->Candidates().empty())
            return StartFailure(platform, standard_input ? std::string("no passphrase on standard input")
                                                         : "no passphrase in " + *options.passphrase_file);
    } else {
        const bool terminal = platform.StandardInputIsTerminal();
        // On standard error, so that standard output holds only the results.
        if (terminal) platform.WriteErrorText("Passphrase: ");
        candidates = ReadOnePassphrase(platform);
        if (terminal) platform.WriteErrorText("\n");
        if (!candidates) return kExitSignalBase + platform.PendingSignal();
    }

    if (std::string reason;
        options.output_dir && !options.dry_run && !tree.MakeFolders(Place{*options.output_dir, {}, false}, reason))
        return StartFailure(platform, "cannot make the output folder " + *options.output_dir + ": " + reason);
    std::unique_ptr<ReportSink> report;
    if (report_to_output) {
        report = std::make_unique<OutputReport>(platform);
    } else if (options.report) {
        report = tree.CreateReport(*options.report);
        if (!report) return StartFailure(platform, "cannot create the report " + *options.report);
        // A line a crash cut short ends here, so the next one stands on its own.
        if (!report_ends_line) (void)report->WriteLine("");
    }
    // Other shards are other runs over the same tree: the plan above took in all of its files.
    if (options.shards != 0) {
        std::erase_if(jobs, [&](const Job& job) { return PathHash(job.path) % options.shards + 1 != options.shard; });
    }
    // The output folders are made before any thread starts: making one depends on the umask, which the
    // output layer reads by setting it.
    if (options.output_dir && !options.dry_run) {
        std::set<const Place*> made;
        for (Job& job : jobs) {
            if (job.output.empty() || made.contains(job.output_folder.get())) continue;
            if (tree.MakeFolders(*job.output_folder, job.folder_reason)) {
                made.insert(job.output_folder.get());
            } else {
                job.folder_made = false;
            }
        }
    }
    // What the earlier report knew of this run's files, for those it will skip.
    std::map<std::string, FileResult> earlier;
    if (earlier_report) {
        std::set<std::string> wanted;
        for (const Job& job : jobs) wanted.insert(job.path);
        try {
            bool ends_line = true;
            if (!ReadEarlierReport(tree, *options.report, &wanted, earlier, ends_line)) earlier.clear();
        } catch (const std::exception&) {
            earlier.clear();  // changed meanwhile: the new lines just carry nothing over
        }
    }
    // With the report on standard output, the lines meant for people go to standard error, as off a terminal.
    RunConsole console(platform, report_to_output);
    const bool terminal = !report_to_output && tree.OutputIsTerminal();
    const unsigned threads = options.jobs != 0 ? options.jobs : tree.Cores();
    SearchFindings searched;
    if (options.search.Active()) {
        std::vector<SearchFile> inputs;
        std::vector<Job*> searched_jobs;
        for (Job& job : jobs) {
            if (job.output.empty() ||
                (options.pipe_to.empty() && !options.force && tree.OutputExists(*job.output_folder, job.output_name)))
                continue;
            inputs.push_back({job.path, [&tree, &job] { return OpenInput(tree, job); }});
            searched_jobs.push_back(&job);
        }
        std::vector<std::string> failures;
        const int stopped = RunSearchPhase(options.search, std::move(search_input), inputs, console, terminal, threads,
                                           searched, failures);
        if (stopped != 0) {
            if (console.Error() != 0) OutputFailed(platform, console.Error());
            return stopped;
        }
        // A file that could not be read for the search is that file's failure; the rest go on.
        for (std::size_t i = 0; i < failures.size(); ++i) {
            if (failures[i].empty()) continue;
            searched_jobs[i]->output.clear();
            searched_jobs[i]->message = failures[i];
        }
    }
    Recovery recovery(options, console, tree, terminal, *candidates, report.get(), threads,
                      options.search.Active() ? &searched : nullptr, earlier_report ? &earlier : nullptr);
    const int signal = recovery.Run(std::move(jobs));
    candidates->Wipe();
    console.WriteText(SummaryText(recovery.Counts(), options.dry_run));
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
            console.WriteText(DisplayText("found but not written: " + unwritten + ": resume with " +
                                          ResumeOptions(options.search, *resume)) +
                              "\n");
    }
    if (console.Error() != 0) OutputFailed(platform, console.Error());
    if (nothing_found) platform.WriteErrorText("vorrel-recover: no file ending in .enc below the PATHs\n");
    if (signal != 0) return kExitSignalBase + signal;
    const Tally& tally = recovery.Counts();
    const bool complete = tally.counts[2] == 0 && tally.counts[3] == 0 && tally.counts[4] == 0;
    return complete && !recovery.ReportFailed() && console.Error() == 0 && !nothing_found ? kRecoverOk
                                                                                          : kRecoverIncomplete;
}

}  // namespace

int RunRecoverCommand(const std::vector<std::string>& args, Platform& platform, FileTree& tree) {
    // Each file's failures are its own; what escapes is the run's (out of memory, say): no file was finished.
    try {
        return Recover(args, platform, tree);
    } catch (const std::exception& e) {
        if (const int signal = platform.PendingSignal(); signal != 0) return kExitSignalBase + signal;
        // Reported by the start-up, as every tool reports it, once unwinding has freed what the run held.
        if (OutOfMemory(e)) throw std::bad_alloc();
        return StartFailure(platform, FailureText(e));
    }
}

}  // namespace vorrel::recover
