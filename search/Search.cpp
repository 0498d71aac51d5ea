#include "search/Search.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "framework/BlockCipher.h"
#include "framework/Helpers.h"
#include "search/SearchKernel.h"
#include "search/Sha1Batch.h"

namespace vorrel {

namespace {

// A worker that makes its own candidates takes up to this many blocks per turn at the hand-out lock: more
// while a turn is shorter than kShortTurn, fewer when one is longer than kLongTurn. Fast options then take the
// lock less often, and slow ones still count their progress (and give Ctrl-C its resume point) block by block.
constexpr uint64_t kRangeBlocks = 16;
constexpr std::chrono::microseconds kShortTurn{1000};
constexpr std::chrono::microseconds kLongTurn{4000};

// The kernels keep message and key words in registers, and nothing wipes what the compiler spills of them into
// their frames (the fused SHA-1 and AES keying up to 7 KiB per frame; the bit-sliced DES test's chain of frames
// about 15 KiB below TryBlock's, whose own is under 1 KiB; checked with -fstack-usage; a mask's run leaves a row
// of candidate bytes too). Called from a worker's frame after each block, this wipes the stack below it, where
// those frames were, and deeper than they reach. Not inlined: its frame must lie below the caller's, as the
// kernels' did.
constexpr std::size_t kScrubBytes = std::size_t{24} << 10;

#if defined(__GNUC__) || defined(__clang__)
[[gnu::noinline]]
#elif defined(_MSC_VER)
__declspec(noinline)
#endif
void ScrubStack() noexcept {
    alignas(64) uint8_t below[kScrubBytes];
    SecureWipe(below, sizeof(below));
}

// One option's kernel on one worker: keyed once per group of candidates, then tested in each mode on each open
// file.
struct Trial {
    int32_t id = 0;
    std::unique_ptr<SearchKernel> kernel;
};

// A worker's digests of the group being tried and of the one being hashed: in the worker's own memory, not on
// the stack, where the kernels' frames below would lie deeper than ScrubStack reaches.
struct GroupBuffers {
    alignas(64) uint32_t columns[2][kSearchMaxBatches][5][kSha1BatchLanes] = {};
    alignas(64) uint8_t digests[kSearchMaxLanes][kSha1DigestBytes] = {};

    GroupBuffers() = default;
    GroupBuffers(const GroupBuffers&) = delete;
    GroupBuffers& operator=(const GroupBuffers&) = delete;
    ~GroupBuffers() {
        SecureWipe(columns, sizeof(columns));
        SecureWipe(digests, sizeof(digests));
    }
};

class Search {
public:
    Search(CandidateStream& source, std::span<const std::array<uint8_t, kVerifierSize>> targets,
           const SearchSettings& settings)
        : source_(source),
          targets_(targets),
          settings_(settings),
          modes_(SearchModeValues(settings.modes)),
          found_(targets.size()),
          matches_(targets.size()) {}

    SearchOutcome Run();

private:
    struct Worker {
        // cppcheck-suppress unusedStructMember ; TryBlock keys these
        std::vector<Trial> trials;
        // The widest kernel's lanes (at least one SHA-1 batch): the candidates hashed before they are tried.
        std::size_t group_lanes = kSha1BatchLanes;
        // The kernel that keys between the SHA-1 rounds of the next group, where a group is one batch.
        SearchKernel* fused = nullptr;
        bool digest_bytes = false;  // a kernel takes digest bytes
        std::unique_ptr<GroupBuffers> buffers = std::make_unique<GroupBuffers>();
        CandidateBlock block;
        Sha1BatchScratch scratch;
        bool busy = false;  // holds a block not finished
        // Verifier tests made in the block at hand: added to the shared count once per block, since an atomic
        // add per group of candidates kept the line with the flags every worker polls bouncing between cores.
        uint64_t tests_made = 0;
        uint64_t candidates_tried = 0;  // likewise: the candidates of the block tried on every trial
        uint64_t block_start = 0;
        uint64_t range_blocks = 1;  // blocks per turn, for a worker with its own source
        // The worker's own copy of a source that forks, or its piece of one read in order (pieces true):
        // blocks are made outside the hand-out lock.
        std::unique_ptr<CandidateStream> own_source;
        bool pieces = false;
    };

    std::vector<Trial> MakeTrials() const;
    void Work(Worker& worker);
    bool TryBlock(Worker& worker);
    // Takes the next block from the shared source, or the next range for the worker's own copy (count 0 at
    // the end). Under handout_.
    bool HandOut(Worker& worker, uint64_t& count);
    // The candidates first .. first + group.count - 1 of the block on every trial; fused, when not null, was
    // keyed for the group's first batch already. Returns the verifier tests made.
    uint64_t TryGroup(const std::vector<Trial>& trials, const CandidateBlock& block, std::size_t first,
                      const SearchGroup& group, const SearchKernel* fused);
    void Record(std::size_t target, std::span<const uint8_t> candidate, int32_t id, uint8_t mode, bool other_mode,
                uint64_t position);
    [[nodiscard]] bool AllFound() const noexcept { return open_targets_.load(std::memory_order_acquire) == 0; }

    CandidateStream& source_;
    std::span<const std::array<uint8_t, kVerifierSize>> targets_;
    const SearchSettings& settings_;
    const std::vector<uint8_t> modes_;

    std::mutex handout_;  // the source, the workers' block records and the counts below
    bool source_ended_ = false;
    uint64_t handed_out_ = 0;  // every position before it is in a worker's hands or done
    uint64_t tried_ = 0;
    std::exception_ptr failure_;

    // Polled by every worker per group of candidates, so on a line of their own, away from the counts.
    alignas(64) std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> open_targets_{0};
    alignas(64) std::atomic<uint64_t> tried_atomic_{0};
    std::atomic<uint64_t> trials_{0};
    std::atomic<uint64_t> candidates_tried_{0};
    // Read by every worker per group: the vector and each flag on lines of their own, so that the counts above
    // and whatever the heap put beside a one-byte flag (written by other threads) do not evict them.
    struct alignas(64) FoundFlag {
        std::atomic<bool> value{false};
    };
    alignas(64) std::vector<FoundFlag> found_;
    std::mutex matches_lock_;
    std::vector<SearchMatch> matches_;

    std::mutex done_lock_;
    std::condition_variable done_;
    unsigned running_ = 0;
    bool on_caller_ = false;  // no thread could be started: the calling thread searches
    bool stopped_on_caller_ = false;
};

std::vector<Trial> Search::MakeTrials() const {
    std::vector<Trial> trials;
    for (const int32_t id : settings_.ids) {
        std::unique_ptr<SearchKernel> kernel = MakeSearchKernel(id);
        if (kernel) trials.push_back({id, std::move(kernel)});
    }
    return trials;
}

void Search::Record(std::size_t target, std::span<const uint8_t> candidate, int32_t id, uint8_t mode, bool other_mode,
                    uint64_t position) {
    const std::lock_guard lock(matches_lock_);
    SearchMatch& match = matches_[target];
    // Two workers may both open a file before either sees the other's flag: the earlier candidate wins.
    if (match.found && match.position <= position) return;
    if (!match.found) open_targets_.fetch_sub(1, std::memory_order_acq_rel);
    match.found = true;
    SecureWipe(match.passphrase.data(), match.passphrase.size());
    match.passphrase.assign(candidate.begin(), candidate.end());
    match.id = id;
    match.mode = mode;
    match.other_mode_too = other_mode;
    match.position = position;
    found_[target].value.store(true, std::memory_order_release);
}

uint64_t Search::TryGroup(const std::vector<Trial>& trials, const CandidateBlock& block, std::size_t first,
                          const SearchGroup& group, const SearchKernel* fused) {
    uint64_t made = 0;
    for (const Trial& trial : trials) {
        SearchKernel& kernel = *trial.kernel;
        const std::size_t width = kernel.Lanes();
        for (std::size_t from = 0; from < group.count; from += width) {
            const std::size_t lanes = std::min(width, group.count - from);
            // One keying for every mode and every file.
            if (&kernel != fused || from != 0) kernel.Key(group, from, lanes, modes_);
            for (std::size_t t = 0; t < targets_.size(); ++t) {
                if (found_[t].value.load(std::memory_order_relaxed)) continue;
                SearchLaneMask opens[2];
                // With one mode, the other's mask stays empty.
                if (modes_.size() == 1) std::fill_n(opens[1].words.begin(), SearchLaneMask::Words(lanes), 0);
                kernel.Test(targets_[t].data(), modes_, opens);
                made += lanes * modes_.size();
                // The file is found by its earliest lane; its later lanes are not needed.
                const std::size_t lane = opens[0].FirstWith(opens[1], lanes);
                if (lane >= lanes) continue;
                const std::size_t first_mode = opens[0].Test(lane) ? 0 : 1;
                // Positions of a block with passed-over lines are not exact per candidate; the block start is.
                Record(t, block[first + from + lane], trial.id, modes_[first_mode],
                       opens[0].Test(lane) && opens[1].Test(lane), block.first_position + first + from + lane);
            }
        }
    }
    return made;
}

// True when every candidate of the block was tried. A group is hashed one turn before it is tried: a fused
// kernel's keying of the one runs between the SHA-1 rounds of the next (RijndaelSearchHashAndKey).
bool Search::TryBlock(Worker& worker) {
    const CandidateBlock& block = worker.block;
    bool complete = true;
    GroupBuffers& buffers = *worker.buffers;
    const std::size_t width = worker.group_lanes;
    Sha1Message messages[kSha1BatchLanes];
    std::size_t pending = 0;  // lanes hashed and not yet tried, from pending_first, their words in columns[current]
    std::size_t pending_first = 0;
    std::size_t current = 0;
    for (std::size_t first = 0;; first += width) {
        // Polled every fourth batch: loaded after each group's burst of key-row stores, the shared flag cost a
        // third of the /rijndael rate in some memory layouts (the same binary started from another folder).
        if ((first / kSha1BatchLanes) % 4 == 0 && stopping_.load(std::memory_order_relaxed)) {
            complete = false;
            break;
        }
        const std::size_t lanes = first < block.Count() ? std::min(width, block.Count() - first) : 0;
        SearchKernel* fused = nullptr;
        for (std::size_t b = 0; kSha1BatchLanes * b < lanes; ++b) {
            const std::size_t at = first + kSha1BatchLanes * b;
            const std::size_t count = std::min(kSha1BatchLanes, lanes - kSha1BatchLanes * b);
            for (std::size_t i = 0; i < count; ++i) messages[i] = {block[at + i].data(), block[at + i].size()};
            uint32_t(*next)[kSha1BatchLanes] = buffers.columns[current ^ 1][b];
            if (b == 0 && worker.fused != nullptr && pending > 0) {
                // The first file still open is tested on the way.
                const uint8_t* verifier = nullptr;
                for (std::size_t t = 0; t < targets_.size() && verifier == nullptr; ++t) {
                    if (!found_[t].value.load(std::memory_order_relaxed)) verifier = targets_[t].data();
                }
                worker.fused->HashAndKey(messages, count, next, worker.scratch, buffers.columns[current][0], pending,
                                         modes_, verifier, open_targets_.load(std::memory_order_relaxed) == 1);
                fused = worker.fused;
            } else {
                Sha1BatchColumns(messages, count, next, worker.scratch);
            }
        }
        if (pending > 0) {
            SearchGroup group{buffers.columns[current], nullptr, pending};
            if (worker.digest_bytes) {
                for (std::size_t b = 0; kSha1BatchLanes * b < pending; ++b) {
                    Sha1ColumnsToDigests(buffers.columns[current][b],
                                         std::min(kSha1BatchLanes, pending - kSha1BatchLanes * b),
                                         buffers.digests + kSha1BatchLanes * b);
                }
                group.digests = buffers.digests;
            }
            worker.tests_made += TryGroup(worker.trials, block, pending_first, group, fused);
            worker.candidates_tried += pending;
            if (AllFound()) {
                stopping_.store(true, std::memory_order_relaxed);
                break;
            }
        }
        if (lanes == 0) break;
        pending = lanes;
        pending_first = first;
        current ^= 1;
    }
    // Only as much as a group of this worker fills.
    const std::size_t batches = (width + kSha1BatchLanes - 1) / kSha1BatchLanes;
    for (auto& side : buffers.columns) SecureWipe(side, batches * sizeof(side[0]));
    if (worker.digest_bytes) SecureWipe(buffers.digests, width * sizeof(buffers.digests[0]));
    for (Trial& trial : worker.trials) trial.kernel->Wipe();
    trials_.fetch_add(worker.tests_made, std::memory_order_relaxed);
    candidates_tried_.fetch_add(worker.candidates_tried, std::memory_order_relaxed);
    worker.tests_made = 0;
    worker.candidates_tried = 0;
    return complete;
}

bool Search::HandOut(Worker& worker, uint64_t& count) {
    if (source_ended_) return false;
    if (worker.pieces) {
        if (!source_.Take(*worker.own_source, worker.range_blocks * settings_.block_candidates, count)) {
            source_ended_ = true;
            return false;
        }
        worker.block_start = worker.own_source->Position();
        handed_out_ = worker.block_start + count;
    } else if (worker.own_source) {
        const uint64_t total = *source_.Total();
        if (handed_out_ >= total) {
            source_ended_ = true;
            return false;
        }
        count = std::min<uint64_t>(worker.range_blocks * settings_.block_candidates, total - handed_out_);
        worker.block_start = handed_out_;
        handed_out_ += count;
    } else {
        if (!source_.Fill(worker.block, settings_.block_candidates)) {
            source_ended_ = true;
            return false;
        }
        worker.block_start = worker.block.first_position;
        count = worker.block.positions;
        handed_out_ = source_.Position();
    }
    worker.busy = true;
    return true;
}

void Search::Work(Worker& worker) {
    try {
        // The copy made on the calling thread sits in memory next to the other workers' copies, and a mask
        // writes its odometer per candidate: copied again here, so the cache lines are this thread's own.
        if (worker.own_source && !worker.pieces) worker.own_source = worker.own_source->Fork();
        while (!stopping_.load(std::memory_order_relaxed)) {
            // On the calling thread nobody else polls stop: done here, between blocks.
            if (on_caller_ && settings_.stop && settings_.stop()) {
                stopped_on_caller_ = true;
                break;
            }
            uint64_t count = 0;
            {
                const std::lock_guard lock(handout_);
                if (!HandOut(worker, count)) break;
            }
            bool complete = true;
            if (worker.own_source) {
                // Ranges come in rising order, so the copy only ever moves forward.
                CandidateStream& own = *worker.own_source;
                const auto turn_start = std::chrono::steady_clock::now();
                own.Skip(worker.block_start - own.Position());
                for (uint64_t left = count; left > 0 && complete;) {
                    if (!own.Fill(worker.block,
                                  static_cast<std::size_t>(std::min<uint64_t>(left, settings_.block_candidates))))
                        break;
                    complete = TryBlock(worker);
                    ScrubStack();
                    left -= std::min(left, worker.block.positions);
                    worker.block.Clear();
                }
                const auto turn = std::chrono::steady_clock::now() - turn_start;
                if (turn < kShortTurn && worker.range_blocks < kRangeBlocks) {
                    worker.range_blocks *= 2;
                } else if (turn > kLongTurn && worker.range_blocks > 1) {
                    worker.range_blocks /= 2;
                }
            } else {
                complete = TryBlock(worker);
                ScrubStack();
            }
            const std::lock_guard lock(handout_);
            // An abandoned block stays busy: the resume position is its start.
            if (complete || AllFound()) {
                worker.busy = false;
                tried_ += count;
                tried_atomic_.store(tried_, std::memory_order_relaxed);
            }
            worker.block.Clear();
        }
    } catch (...) {
        const std::lock_guard lock(handout_);
        if (!failure_) failure_ = std::current_exception();
        stopping_.store(true);
    }
    worker.block.Clear();
    const std::lock_guard lock(done_lock_);
    --running_;
    done_.notify_all();
}

SearchOutcome Search::Run() {
    open_targets_.store(targets_.size());
    SearchOutcome outcome;
    unsigned threads = settings_.threads != 0 ? settings_.threads : std::max(1U, std::thread::hardware_concurrency());
    std::vector<std::unique_ptr<Worker>> workers;
    for (unsigned i = 0; i < threads; ++i) {
        try {
            auto worker = std::make_unique<Worker>();
            worker->trials = MakeTrials();  // on this thread: the registry is not touched by the workers
            for (const Trial& trial : worker->trials) {
                worker->group_lanes = std::max(worker->group_lanes, trial.kernel->Lanes());
                worker->digest_bytes = worker->digest_bytes || trial.kernel->TakesDigests();
            }
            // Keying between the rounds needs the group to be the one batch it keys.
            for (const Trial& trial : worker->trials) {
                if (worker->group_lanes == kSha1BatchLanes && worker->fused == nullptr && trial.kernel->HashesAndKeys())
                    worker->fused = trial.kernel.get();
            }
            if (source_.Total()) worker->own_source = source_.Fork();
            if (!worker->own_source) {
                worker->own_source = source_.NewPiece();
                worker->pieces = worker->own_source != nullptr;
            }
            workers.push_back(std::move(worker));
        } catch (const std::bad_alloc&) {
            if (workers.empty()) throw;
            break;  // under an address-space limit the workers that fit do the search
        } catch (const ECF_blockcipher&) {
            if (workers.empty()) throw;
            break;  // a cipher's buffers did not fit: the same
        }
    }
    if (targets_.empty() || workers.front()->trials.empty() || modes_.empty()) {
        outcome.resume_position = source_.Position();
        outcome.matches = std::move(matches_);
        return outcome;
    }
    handed_out_ = source_.Position();
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    pool.reserve(workers.size());
    running_ = static_cast<unsigned>(workers.size());
    for (auto& worker : workers) {
        try {
            pool.emplace_back([this, &worker] { Work(*worker); });
        } catch (const std::exception&) {
            // No thread to be had (a process or address-space limit): the threads that started do the search,
            // or without one the calling thread.
            if (pool.empty()) {
                on_caller_ = true;
                running_ = 1;
                Work(*workers.front());
                break;
            }
            const std::lock_guard lock(done_lock_);
            running_ -= static_cast<unsigned>(workers.size() - pool.size());
            break;
        }
    }

    auto next_progress = start + settings_.progress_interval;
    bool stopped = false;
    {
        std::unique_lock lock(done_lock_);
        while (!done_.wait_for(lock, std::chrono::milliseconds(100), [this] { return running_ == 0; })) {
            if (!stopped && settings_.stop && settings_.stop()) {
                stopped = true;
                stopping_.store(true);
            }
            const auto now = std::chrono::steady_clock::now();
            if (settings_.progress && now >= next_progress) {
                next_progress = now + settings_.progress_interval;
                lock.unlock();
                settings_.progress(tried_atomic_.load(std::memory_order_relaxed),
                                   targets_.size() - open_targets_.load(std::memory_order_relaxed), now - start);
                lock.lock();
            }
        }
    }
    for (std::thread& thread : pool) thread.join();
    if (failure_) std::rethrow_exception(failure_);

    outcome.resume_position = handed_out_;
    for (const auto& worker : workers) {
        if (worker->busy) outcome.resume_position = std::min(outcome.resume_position, worker->block_start);
    }
    outcome.candidates_tried = candidates_tried_.load();
    outcome.trials = trials_.load();
    stopped = stopped || stopped_on_caller_;
    outcome.end = AllFound() ? SearchOutcome::End::kAllFound
                  : stopped  ? SearchOutcome::End::kStopped
                             : SearchOutcome::End::kExhausted;
    outcome.matches = std::move(matches_);
    return outcome;
}

std::string Rate(double per_second) {
    char text[32];
    if (per_second >= 1e6) {
        (void)std::snprintf(text, sizeof(text), "%.2f M/s", per_second / 1e6);
    } else if (per_second >= 1e3) {
        (void)std::snprintf(text, sizeof(text), "%.1f k/s", per_second / 1e3);
    } else {
        (void)std::snprintf(text, sizeof(text), "%.0f /s", per_second);
    }
    return text;
}

}  // namespace

std::vector<uint8_t> SearchModeValues(SearchModes modes) {
    switch (modes) {
        case SearchModes::kCfbOnly: return {cmCFBblock};
        case SearchModes::kCbcOnly: return {cmCBC};
        case SearchModes::kBoth: break;
    }
    return {cmCFBblock, cmCBC};
}

SearchOutcome RunSearch(CandidateStream& source, std::span<const std::array<uint8_t, kVerifierSize>> targets,
                        const SearchSettings& settings) {
    Search search(source, targets, settings);
    return search.Run();
}

std::string SearchProgressLine(uint64_t done, std::optional<uint64_t> total, uint64_t tried_now,
                               std::chrono::duration<double> elapsed) {
    const double seconds = elapsed.count();
    const double rate = seconds > 0 ? static_cast<double>(tried_now) / seconds : 0.0;
    std::string line = "tried " + std::to_string(done);
    if (total) {
        line += " of " + std::to_string(*total) + " (" + std::to_string(ProgressPercent(done, *total)) + "%)";
    }
    line += ", " + Rate(rate);
    if (total && rate > 0 && *total >= done) {
        const auto left = static_cast<uint64_t>(static_cast<double>(*total - done) / rate);
        char text[48];
        (void)std::snprintf(
            text, sizeof(text), ", %llu:%02llu:%02llu left", static_cast<unsigned long long>(left / 3600),
            static_cast<unsigned long long>(left / 60 % 60), static_cast<unsigned long long>(left % 60));
        line += text;
    }
    return line;
}

}  // namespace vorrel
