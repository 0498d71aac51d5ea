#include "command/ParallelBody.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "command/DecryptRun.h"
#include "command/ExitCodes.h"

namespace vorrel {

namespace {

constexpr std::size_t kMaxBlockBytes = 32;
constexpr unsigned kMaxWorkers = 16;

struct Part {
    std::size_t offset = 0;
    std::size_t bytes = 0;
    std::array<uint8_t, kMaxBlockBytes> chain{};  // the ciphertext block before the part
};

// Threads that each own one keyed instance and decrypt their part of a batch in place. Start hands out a
// batch, Wait returns when every part is done and rethrows the first failure.
class WorkerPool {
public:
    explicit WorkerPool(std::vector<std::unique_ptr<TCF_blockcipher>> ciphers) : ciphers_(std::move(ciphers)) {
        parts_.resize(ciphers_.size());
        threads_.reserve(ciphers_.size());
        for (std::size_t i = 0; i < ciphers_.size(); ++i) threads_.emplace_back([this, i] { Work(i); });
    }
    ~WorkerPool() {
        {
            std::unique_lock lock(mutex_);
            done_.wait(lock, [this] { return pending_ == 0; });  // a batch in flight still owns the buffer
            stop_ = true;
        }
        start_.notify_all();
        for (std::thread& t : threads_) t.join();
        for (auto& cipher : ciphers_) cipher->Wipe();
        for (Part& part : parts_) SecureWipe(part.chain.data(), part.chain.size());
    }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    [[nodiscard]] std::size_t Size() const noexcept { return ciphers_.size(); }
    std::vector<Part>& Parts() noexcept { return parts_; }

    void Start(uint8_t* data) {
        {
            std::lock_guard lock(mutex_);
            data_ = data;
            pending_ = ciphers_.size();
            ++generation_;
        }
        start_.notify_all();
    }

    void Wait() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    void Work(std::size_t index) {
        uint64_t seen = 0;
        for (;;) {
            uint8_t* data = nullptr;
            {
                std::unique_lock lock(mutex_);
                start_.wait(lock, [&] { return stop_ || generation_ != seen; });
                if (stop_) return;
                seen = generation_;
                data = data_;
            }
            std::exception_ptr failure;
            try {
                const Part& part = parts_[index];
                if (part.bytes > 0) {
                    ciphers_[index]->SetChainBlock(part.chain.data());
                    ciphers_[index]->Decrypt(data + part.offset, data + part.offset, static_cast<int32_t>(part.bytes));
                }
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard lock(mutex_);
            if (failure && !failure_) failure_ = failure;
            if (--pending_ == 0) done_.notify_all();
        }
    }

    std::vector<std::unique_ptr<TCF_blockcipher>> ciphers_;
    std::vector<Part> parts_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable start_;
    std::condition_variable done_;
    uint8_t* data_ = nullptr;
    std::size_t pending_ = 0;
    uint64_t generation_ = 0;
    bool stop_ = false;
    std::exception_ptr failure_;
};

// A batch read in the pieces DecryptStream would read: full unless the input ends or a read fails.
struct Batch {
    std::vector<uint8_t> bytes;
    std::size_t size = 0;
    bool failed = false;
};

void ReadBatch(Stream& input, Batch& batch) {
    batch.size = 0;
    batch.failed = false;
    while (batch.size < batch.bytes.size()) {
        const std::size_t request = std::min<std::size_t>(kStreamPieceSize, batch.bytes.size() - batch.size);
        const std::ptrdiff_t n = input.Read(batch.bytes.data() + batch.size, request);
        if (n < 0) {
            batch.failed = true;
            return;
        }
        batch.size += static_cast<std::size_t>(n);
        if (static_cast<std::size_t>(n) < request) return;
    }
}

// What is left of the input after the full batches: the bytes read, then its end or its read failure.
class RestStream final : public Stream {
public:
    RestStream(const Batch& batch, Stream& input) : batch_(batch), input_(input) {}
    std::ptrdiff_t Read(uint8_t* buffer, std::size_t n) override {
        const std::size_t take = std::min(n, batch_.size - position_);
        std::copy_n(batch_.bytes.data() + position_, take, buffer);
        position_ += take;
        if (take == n) return static_cast<std::ptrdiff_t>(take);
        if (batch_.failed) return -1;
        // The batch ended short where the input did: reads past it ask the input, as the sequential loop would.
        const std::ptrdiff_t more = input_.Read(buffer + take, n - take);
        return more < 0 ? -1 : static_cast<std::ptrdiff_t>(take) + more;
    }
    std::size_t Write(const uint8_t*, std::size_t) override { return 0; }
    int64_t Size() const override { return 0; }

private:
    const Batch& batch_;
    Stream& input_;
    std::size_t position_ = 0;
};

void SecureClear(Batch& batch) noexcept { SecureWipe(batch.bytes.data(), batch.bytes.size()); }

}  // namespace

unsigned ParallelWorkerCount(const TCF_cipher& cipher, uint64_t input_size, const ParallelSettings& settings) {
    const auto* block = dynamic_cast<const TCF_blockcipher*>(&cipher);
    if (block == nullptr || (block->CipherMode != cmCBC && block->CipherMode != cmCFBblock)) return 0;
    if (static_cast<std::size_t>(block->BlockBytes()) > kMaxBlockBytes) return 0;
    if (input_size == 0 || input_size < settings.min_input) return 0;
    unsigned workers = settings.workers;
    if (workers == 0) workers = std::min(std::thread::hardware_concurrency(), kMaxWorkers);
    return workers >= 2 ? workers : 0;
}

int DecryptBodyInParallel(Stream& input, TCF_blockcipher& cipher,
                          std::vector<std::unique_ptr<TCF_blockcipher>> workers, const ParallelSettings& settings,
                          SliceWriter& writer) {
    const auto bb = static_cast<std::size_t>(cipher.BlockBytes());
    // Batches stay small (at most 512 KiB each), so a large input costs little more memory than a small one.
    const std::size_t slices = settings.slices_per_batch != 0 ? settings.slices_per_batch
                                                               : std::min<std::size_t>(2 * workers.size(), 16);
    const std::size_t batch_bytes = slices * static_cast<std::size_t>(kSliceSize);
    // Parts of whole blocks; the last part takes what the others leave.
    const std::size_t part_bytes = std::max(bb, batch_bytes / workers.size() / bb * bb);

    // Two batches: one is decrypted while the next is read. Both hold plaintext at times: wiped at the end.
    // Declared before the pool, so a batch in flight always finishes before its buffer goes.
    struct Wiping {
        Batch a, b;
        ~Wiping() {
            SecureClear(a);
            SecureClear(b);
        }
    } buffers;
    buffers.a.bytes.resize(batch_bytes);
    buffers.b.bytes.resize(batch_bytes);
    WorkerPool pool(std::move(workers));
    std::vector<Part>& parts = pool.Parts();
    for (std::size_t p = 0; p < parts.size(); ++p) {
        parts[p].offset = std::min(p * part_bytes, batch_bytes);
        parts[p].bytes = p + 1 == parts.size() ? batch_bytes - parts[p].offset
                                               : std::min(part_bytes, batch_bytes - parts[p].offset);
    }

    Batch* current = &buffers.a;
    Batch* next = &buffers.b;

    std::array<uint8_t, kMaxBlockBytes> carried{};  // the ciphertext block before the current batch
    std::copy_n(cipher.ChainBlock(), bb, carried.begin());

    ReadBatch(input, *current);
    while (current->size == batch_bytes && !current->failed) {
        for (Part& part : parts) {
            const uint8_t* before = part.offset == 0 ? carried.data() : current->bytes.data() + part.offset - bb;
            std::copy_n(before, bb, part.chain.begin());
        }
        std::copy_n(current->bytes.data() + batch_bytes - bb, bb, carried.begin());
        pool.Start(current->bytes.data());
        ReadBatch(input, *next);
        pool.Wait();
        // Slice by slice, as the sequential loop writes and reports them.
        for (std::size_t s = 0; s < slices; ++s) {
            const uint8_t* slice = current->bytes.data() + s * static_cast<std::size_t>(kSliceSize);
            if (!writer.Put(slice, kSliceSize)) return writer.Drain();
        }
        std::swap(current, next);
    }

    // The rest, with its final partial block and its end (or read failure), the sequential way.
    cipher.SetChainBlock(carried.data());
    SecureWipe(carried.data(), carried.size());
    RestStream rest(*current, input);
    return DecryptSlicesBehind(cipher, rest, writer);
}

}  // namespace vorrel
