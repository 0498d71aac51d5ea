#include "command/Pipeline.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "command/ExitCodes.h"
#include "command/Progress.h"
#include "format/FileFormat.h"
#include "framework/Registry.h"

namespace vorrel {

namespace {

constexpr std::size_t kMaxCipherBlockBytes = 32;
constexpr std::size_t kDefaultSlices = 32;  // 1 MiB per buffer
// Ring buffers: with workers, enough that every core has parts while one buffer fills and one is written.
constexpr std::size_t kParallelBatches = 6;
constexpr std::size_t kThreadedBatches = 3;  // one filling, one transforming, one writing
constexpr int kPieces = kSliceSize / kStreamPieceSize;
constexpr auto kSliceBytes = static_cast<std::size_t>(kSliceSize);
constexpr int kGoOn = -1;  // the sink's answer while the body has not ended

using Block = std::array<uint8_t, kMaxCipherBlockBytes>;

// One ring buffer: its slices as read, and where the read ended.
struct Batch {
    uint8_t* data = nullptr;
    std::size_t slices = 0;                      // all full but the last one when `ends`
    std::array<int32_t, kPieces> last_pieces{};  // byte counts of the last slice's pieces
    int pieces_read = kPieces;                   // of the last slice; fewer when a read failed
    bool ends = false;                           // the body ends with the last slice (short, or its read failed)
    bool failed = false;
    int read_error = 0;         // the system's error number of the failed read
    bool parallel = false;      // decrypted in parts on the workers
    std::vector<Block> chains;  // ciphertext block before each part; [0]: before the batch
    std::size_t parts = 0;      // handed out one by one to the transforming threads
    std::size_t parts_given = 0;
    std::size_t parts_left = 0;            // not yet done
    bool ready = false;                    // transformed: the sink may take it
    std::exception_ptr read_failure;       // what the failed read threw, if it threw rather than gave -1
    std::exception_ptr transform_failure;  // set under the lock

    [[nodiscard]] std::size_t SliceBytes(std::size_t s) const noexcept {
        if (s + 1 < slices || !ends) return kSliceBytes;
        std::size_t bytes = 0;
        for (int k = 0; k < pieces_read; ++k)
            bytes += static_cast<std::size_t>(last_pieces[static_cast<std::size_t>(k)]);
        return bytes;
    }
};

// Reads one batch in the requests the one-threaded loop makes: four 8192-byte pieces per slice, also after a
// short one, until a short slice or a failed read.
void Fill(Stream& in, Batch& batch, std::size_t slices) {
    batch.read_failure = nullptr;
    batch.slices = 0;
    batch.ends = batch.failed = false;
    batch.pieces_read = kPieces;
    for (std::size_t s = 0; s < slices; ++s) {
        uint8_t* slice = batch.data + s * kSliceBytes;
        std::size_t total = 0;
        batch.slices = s + 1;
        for (int k = 0; k < kPieces; ++k) {
            std::ptrdiff_t n = -1;
            try {
                n = in.Read(slice + total, static_cast<std::size_t>(kStreamPieceSize));
            } catch (...) {
                batch.read_failure = std::current_exception();  // raised by the sink where the loop would
            }
            if (n < 0) {
                batch.read_error = errno;
                batch.pieces_read = k;
                batch.ends = batch.failed = true;
                return;
            }
            batch.last_pieces[static_cast<std::size_t>(k)] = static_cast<int32_t>(n);
            total += static_cast<std::size_t>(n);
        }
        if (total < kSliceBytes) {
            batch.ends = true;
            return;
        }
    }
}

// The batch on one instance, one cipher call per piece as DecryptStream makes them (an empty one too).
void TransformInOrder(TCF_cipher& cipher, const Batch& batch, Direction direction) {
    for (std::size_t s = 0; s < batch.slices; ++s) {
        uint8_t* p = batch.data + s * kSliceBytes;
        const bool last = s + 1 == batch.slices && batch.ends;
        for (int k = 0; k < (last ? batch.pieces_read : kPieces); ++k) {
            const int32_t count = last ? batch.last_pieces[static_cast<std::size_t>(k)] : kStreamPieceSize;
            if (direction == Direction::kEncrypt) {
                cipher.Encrypt(p, p, count);
            } else {
                cipher.Decrypt(p, p, count);
            }
            p += count;
        }
    }
}

// Part `part` of `parts` of a full batch: whole blocks, the last part taking what the others leave.
std::pair<std::size_t, std::size_t> PartRange(std::size_t batch_bytes, std::size_t parts, std::size_t part,
                                              std::size_t block_bytes) {
    const std::size_t size = std::max(block_bytes, batch_bytes / parts / block_bytes * block_bytes);
    const std::size_t offset = std::min(part * size, batch_bytes);
    return {offset, part + 1 == parts ? batch_bytes - offset : std::min(size, batch_bytes - offset)};
}

class Pipeline {
public:
    Pipeline(Platform& platform, TCF_cipher& cipher, std::vector<std::unique_ptr<TCF_blockcipher>> workers, Stream& in,
             Stream& out, Direction direction, const BodyPlan& plan, BodyProgress& progress)
        : platform_(platform),
          cipher_(cipher),
          workers_(std::move(workers)),
          in_(in),
          out_(out),
          direction_(direction),
          slices_(std::max<std::size_t>(plan.slices_per_batch, 1)),
          batches_(std::max<std::size_t>(plan.batches, 1)),
          bytes_(batches_.size() * slices_ * kSliceBytes),
          progress_(progress) {
        for (std::size_t i = 0; i < batches_.size(); ++i) {
            batches_[i].data = bytes_.data() + i * slices_ * kSliceBytes;
            batches_[i].chains.resize(std::max<std::size_t>(workers_.size(), 1));
        }
        if (!workers_.empty()) {
            block_ = cipher_.AsBlockCipher();  // RunBody keeps workers only for a block cipher
            block_bytes_ = static_cast<std::size_t>(block_->BlockBytes());
            std::copy_n(block_->ChainBlock(), block_bytes_, carried_.begin());
        }
    }

    ~Pipeline() {
        Stop();
        for (auto& worker : workers_) worker->Wipe();
        SecureWipe(bytes_.data(), bytes_.size());  // plaintext
        for (Batch& batch : batches_) SecureWipe(batch.chains.data(), batch.chains.size() * sizeof(Block));
        SecureWipe(carried_.data(), carried_.size());
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    int RunInline() {
        Batch& batch = batches_[0];
        for (;;) {
            Fill(in_, batch, slices_);
            TransformInOrder(cipher_, batch, direction_);
            if (const int code = Sink(batch); code != kGoOn) return code;
        }
    }

    int RunThreaded() {
        const std::size_t transformers = std::max<std::size_t>(workers_.size(), 1);
        try {
            threads_.reserve(transformers + 1);
            for (std::size_t i = 0; i < transformers; ++i) threads_.emplace_back([this, i] { Transformer(i); });
            threads_.emplace_back([this] { Source(); });  // last: until it runs, nothing has been read
        } catch (const std::system_error&) {
            // No threads to be had (a limit on processes or address space): the same body on this one.
            Stop();
            return RunInline();
        }
        for (uint64_t seq = 0;; ++seq) {
            Batch& batch = batches_[seq % batches_.size()];
            {
                std::unique_lock lock(mutex_);
                sink_wake_.wait(lock, [&] { return seq < filled_ && batch.ready; });
            }
            const int code = Sink(batch);
            {
                std::lock_guard lock(mutex_);
                batch.ready = false;
                ++written_;
            }
            source_wake_.notify_one();
            if (code != kGoOn) return code;
        }
    }

private:
    void Stop() noexcept {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        source_wake_.notify_all();
        work_wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }

    // Ciphertext in hand at reading time, so a part can start from the block before it.
    void PrepareChains(Batch& batch) {
        batch.chains[0] = carried_;
        batch.parallel = !batch.ends && workers_.size() >= 2;
        const std::size_t batch_bytes = slices_ * kSliceBytes;
        if (batch.parallel) {
            for (std::size_t p = 1; p < workers_.size(); ++p) {
                const std::size_t offset = PartRange(batch_bytes, workers_.size(), p, block_bytes_).first;
                if (offset > 0) std::copy_n(batch.data + offset - block_bytes_, block_bytes_, batch.chains[p].begin());
            }
            std::copy_n(batch.data + batch_bytes - block_bytes_, block_bytes_, carried_.begin());
        }
    }

    void Source() {
        for (uint64_t seq = 0;; ++seq) {
            Batch& batch = batches_[seq % batches_.size()];
            {
                std::unique_lock lock(mutex_);
                source_wake_.wait(lock, [&] { return stop_ || seq - written_ < batches_.size(); });
                if (stop_) return;
            }
            // Not yet counted as filled: no other thread touches this batch.
            batch.transform_failure = nullptr;
            Fill(in_, batch, slices_);
            if (!workers_.empty()) PrepareChains(batch);
            {
                std::lock_guard lock(mutex_);
                batch.parts = batch.parts_left = batch.parallel ? workers_.size() : 1;
                batch.parts_given = 0;
                ++filled_;
            }
            if (batch.parallel) {
                work_wake_.notify_all();
            } else {
                work_wake_.notify_one();
            }
            if (batch.ends) return;
        }
    }

    // Takes parts of batches in order: on thread `index`, with its own instance for parallel parts.
    void Transformer(std::size_t index) {
        for (;;) {
            Batch* batch = nullptr;
            std::size_t part = 0;
            {
                std::unique_lock lock(mutex_);
                work_wake_.wait(lock, [&] { return stop_ || dispatched_ < filled_; });
                if (stop_) return;
                batch = &batches_[dispatched_ % batches_.size()];
                part = batch->parts_given++;
                if (batch->parts_given == batch->parts) ++dispatched_;
            }
            std::exception_ptr failure;
            try {
                if (batch->parallel) {
                    const auto [offset, bytes] = PartRange(slices_ * kSliceBytes, workers_.size(), part, block_bytes_);
                    if (bytes > 0) {
                        TCF_blockcipher& worker = *workers_[index];
                        worker.SetChainBlock(batch->chains[part].data());
                        worker.Decrypt(batch->data + offset, batch->data + offset, static_cast<int32_t>(bytes));
                    }
                } else {
                    if (block_ != nullptr) block_->SetChainBlock(batch->chains[0].data());
                    TransformInOrder(cipher_, *batch, direction_);
                }
            } catch (...) {
                failure = std::current_exception();
            }
            bool done = false;
            {
                std::lock_guard lock(mutex_);
                if (failure && !batch->transform_failure) batch->transform_failure = failure;
                done = --batch->parts_left == 0;
                if (done) batch->ready = true;
            }
            if (done) sink_wake_.notify_one();
        }
    }

    // What the one-threaded loop does after each DecryptStream call, slice by slice. The batch's slices lie
    // end to end, so they go out in one write straight from the ring (an output takes a large write without
    // copying it), and what that write took tells at which slice the loop would have failed. With a signal
    // already pending the loop ends after the first slice: only that one is written.
    int Sink(const Batch& batch) {
        if (batch.transform_failure) std::rethrow_exception(batch.transform_failure);
        const std::size_t together = platform_.PendingSignal() != 0 ? 1 : batch.slices;
        std::size_t bytes = 0;
        for (std::size_t s = 0; s < std::min(together, batch.slices); ++s) bytes += batch.SliceBytes(s);
        std::size_t taken = bytes == 0 ? 0 : out_.Write(batch.data, bytes);
        int write_error = taken < bytes ? errno : 0;  // before the progress lines' own writes
        std::size_t end = 0;
        for (std::size_t s = 0; s < batch.slices; ++s) {
            const std::size_t n = batch.SliceBytes(s);
            end += n;
            if (s >= together) {
                taken += out_.Write(batch.data + end - n, n);  // a signal went away again
                if (end > taken) write_error = errno;
            }
            if (end > taken) throw EStreamError(kStreamWriteError, write_error);
            if (batch.failed && s + 1 == batch.slices) {
                if (batch.read_failure) std::rethrow_exception(batch.read_failure);
                throw EStreamError(kStreamReadError, batch.read_error);
            }
            running_total_ += n;
            progress_.Advance(running_total_);
            if (const int signal = platform_.PendingSignal(); signal != 0) return kExitSignalBase + signal;
        }
        if (!batch.ends) return kGoOn;
        progress_.Complete();
        return kExitOk;
    }

    Platform& platform_;
    TCF_cipher& cipher_;
    std::vector<std::unique_ptr<TCF_blockcipher>> workers_;
    Stream& in_;
    Stream& out_;
    const Direction direction_;
    const std::size_t slices_;
    std::vector<Batch> batches_;
    std::vector<uint8_t> bytes_;
    TCF_blockcipher* block_ = nullptr;  // the run's own cipher, when parts are decrypted on workers
    std::size_t block_bytes_ = 0;
    Block carried_{};  // the ciphertext block before the next batch
    uint64_t running_total_ = 0;
    BodyProgress& progress_;

    std::mutex mutex_;
    std::condition_variable source_wake_;
    std::condition_variable work_wake_;
    std::condition_variable sink_wake_;
    uint64_t filled_ = 0;      // batches read
    uint64_t dispatched_ = 0;  // batches whose parts are all handed out
    uint64_t written_ = 0;     // batches written and given back
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

unsigned ParallelWorkerCount(const TCF_cipher& cipher, const BodySettings& settings) {
    const TCF_blockcipher* block = cipher.AsBlockCipher();
    if (block == nullptr || (block->CipherMode != cmCBC && block->CipherMode != cmCFBblock)) return 0;
    if (static_cast<std::size_t>(block->BlockBytes()) > kMaxCipherBlockBytes) return 0;
    unsigned workers = settings.workers;
    if (workers == 0) workers = std::min(std::thread::hardware_concurrency(), kMaxBodyWorkers);
    return workers >= 2 ? workers : 0;
}

}  // namespace

std::vector<std::unique_ptr<TCF_blockcipher>> KeyedWorkers(int32_t id, unsigned count,
                                                           std::span<const uint8_t> passphrase, uint8_t mode) {
    std::vector<std::unique_ptr<TCF_blockcipher>> workers;
    for (unsigned i = 0; i < count; ++i) {
        std::unique_ptr<TCF_cipher> instance = CreateCipherById(id);
        TCF_blockcipher* block = instance ? instance->AsBlockCipher() : nullptr;
        if (block == nullptr) return {};
        workers.push_back(std::unique_ptr<TCF_blockcipher>(static_cast<TCF_blockcipher*>(instance.release())));
        block->InitFromPassphrase(passphrase);
        ApplyModeValue(*block, mode);
    }
    return workers;
}

BodyPlan ChooseBody(const TCF_cipher& cipher, uint64_t input_size, Direction direction, const BodySettings& settings) {
    BodyPlan plan;
    plan.quiet = settings.quiet;
    if (input_size == 0 || input_size < settings.min_input) return plan;  // one slice at a time, one thread
    plan.threaded = true;
    plan.slices_per_batch = settings.slices_per_batch != 0 ? settings.slices_per_batch : kDefaultSlices;
    if (direction == Direction::kDecrypt) plan.workers = ParallelWorkerCount(cipher, settings);
    plan.batches = plan.workers >= 2 ? kParallelBatches : kThreadedBatches;
    return plan;
}

int RunBody(Platform& platform, TCF_cipher& cipher, std::vector<std::unique_ptr<TCF_blockcipher>> workers, Stream& in,
            Stream& out, Direction direction, const BodyPlan& plan, BodyProgress& progress) {
    if (workers.size() < 2 || direction == Direction::kEncrypt || cipher.AsBlockCipher() == nullptr) workers.clear();
    const bool threaded = plan.threaded;
    Pipeline pipeline(platform, cipher, std::move(workers), in, out, direction, plan, progress);
    return threaded ? pipeline.RunThreaded() : pipeline.RunInline();
}

int RunBody(Platform& platform, TCF_cipher& cipher, std::vector<std::unique_ptr<TCF_blockcipher>> workers, Stream& in,
            Stream& out, uint64_t input_size, Direction direction, const BodyPlan& plan) {
    ProgressMeter meter(platform, input_size, plan.quiet);
    return RunBody(platform, cipher, std::move(workers), in, out, direction, plan, meter);
}

}  // namespace vorrel
