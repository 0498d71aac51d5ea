/*
 * Overlaps decryption with output through a ring of 16 slots shared by one producer and one worker
 * thread. The producer takes a free slot with Acquire, fills it outside the lock and queues it
 * with Commit, while Work writes the head slot, prints progress and polls for a signal. A failed
 * write or a signal sets stopped_, after which Acquire and Commit refuse, and Drain hands the
 * outcome to the producer.
 */
#include "command/SliceWriter.h"

#include <algorithm>
#include <string>

#include "command/DecryptRun.h"
#include "command/ExitCodes.h"

namespace vorrel {

namespace {

constexpr std::size_t kSlots = 16;  // 512 KiB of slices in flight

// DecryptStream's output for one slice, straight into a free slot of the writer.
class SliceSink final : public Stream {
public:
    explicit SliceSink(uint8_t* slot) noexcept : slot_(slot) {}

    std::ptrdiff_t Read(uint8_t*, std::size_t) override { return -1; }
    std::size_t Write(const uint8_t* buffer, std::size_t n) override {
        // What does not fit the slot is refused with a short count: with 32000 bytes held, a write
        // of 1000 takes 768.
        const std::size_t take = std::min(n, static_cast<std::size_t>(kSliceSize) - size_);
        std::copy_n(buffer, take, slot_ + size_);
        size_ += take;
        return take;
    }
    int64_t Size() const override { return 0; }
    [[nodiscard]] std::size_t Used() const noexcept { return size_; }

private:
    uint8_t* slot_;
    std::size_t size_ = 0;
};

}  // namespace

SliceWriter::SliceWriter(Platform& platform, Stream& output, uint64_t input_size, uint64_t running_total)
    : platform_(platform), output_(output), input_size_(input_size), running_total_(running_total), ring_(kSlots) {
    // Sized before the thread starts and not resized later, so the pointers Acquire gives out stay
    // valid.
    for (Slot& slot : ring_) slot.bytes.resize(static_cast<std::size_t>(kSliceSize));
    thread_ = std::thread([this] { Work(); });
}

SliceWriter::~SliceWriter() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
    // Decrypted data, wiped only after the join because the thread may read a slot until then.
    for (Slot& slot : ring_) SecureWipe(slot.bytes.data(), slot.bytes.size());
}

bool SliceWriter::Put(const uint8_t* data, std::size_t n) {
    uint8_t* slot = Acquire();
    if (slot == nullptr) return false;
    std::copy_n(data, n, slot);
    return Commit(n);
}

uint8_t* SliceWriter::Acquire() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || count_ < ring_.size(); });
    if (stopped_) return nullptr;
    return ring_[(head_ + count_) % ring_.size()].bytes.data();  // not counted yet: the thread leaves it alone
}

bool SliceWriter::Commit(std::size_t n) {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    // Finds the slot Acquire gave out even if the thread finished others meanwhile, since that
    // raises head_ and lowers count_ by one each: 14 + 5 and 15 + 4 both give slot 3. This relies
    // on a single producer with one slot open at a time.
    ring_[(head_ + count_) % ring_.size()].size = n;
    ++count_;
    changed_.notify_all();
    return true;
}

int SliceWriter::Drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || (count_ == 0 && !busy_); });
    if (failure_) std::rethrow_exception(failure_);
    return signal_ != 0 ? kExitSignalBase + signal_ : kExitOk;
}

void SliceWriter::Work() {
    for (;;) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return quit_ || count_ > 0; });
        if (quit_) return;
        const Slot& slot = ring_[head_];
        busy_ = true;
        // The slot stays counted during the write, so Acquire cannot hand it out for refilling.
        lock.unlock();
        // The sequential loop's steps after each DecryptStream call, in its order.
        std::exception_ptr failure;
        int signal = 0;
        try {
            if (output_.Write(slot.bytes.data(), slot.size) != slot.size) throw EStreamError(kStreamWriteError);
            running_total_ += slot.size;
            platform_.WriteText(std::to_string(ProgressPercent(running_total_, input_size_)) + "\n");
            signal = platform_.PendingSignal();
        } catch (...) {
            // An exception leaving the thread function would end the process, so it is kept for
            // Drain to rethrow on the caller's thread.
            failure = std::current_exception();
        }
        lock.lock();
        busy_ = false;
        if (failure || signal != 0) {
            failure_ = failure;
            signal_ = signal;
            stopped_ = true;
            count_ = 0;
        } else {
            head_ = (head_ + 1) % ring_.size();
            --count_;
        }
        changed_.notify_all();
    }
}

int DecryptSlicesBehind(TCF_cipher& cipher, Stream& in, SliceWriter& writer) {
    try {
        int32_t n = 0;
        do {
            uint8_t* slot = writer.Acquire();
            if (slot == nullptr) break;
            SliceSink sink(slot);
            n = cipher.DecryptStream(in, sink, kSliceSize);
            // The short last slice is queued too, even when empty, so it still gets its progress
            // line.
            if (!writer.Commit(sink.Used())) break;
        } while (n == kSliceSize);
    } catch (...) {
        // What the loop wrote and reported before the failure comes first, and so does an end it met there.
        if (const int code = writer.Drain(); code != kExitOk) return code;
        throw;
    }
    return writer.Drain();
}

}  // namespace vorrel
