// Writing the decrypted slices and their progress lines on a thread of their own, so the output's system
// calls overlap the decryption.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "command/platform/Platform.h"

namespace vorrel {

/// Takes slices in order and, on its thread, does for each what the sequential loop does after a
/// DecryptStream call: write it, print the progress line, check for a signal. A failed write or a signal
/// stops it there, exactly where the loop would have stopped; later slices are dropped. While it runs, it
/// is the only user of the output stream and of the platform.
class SliceWriter {
public:
    SliceWriter(Platform& platform, Stream& output, uint64_t input_size, uint64_t running_total);
    ~SliceWriter();  // drops what is still queued and ends the thread
    SliceWriter(const SliceWriter&) = delete;
    SliceWriter& operator=(const SliceWriter&) = delete;

    /// Queues a copy of one slice (at most 32768 bytes, 0 for the final empty call); waits while the queue
    /// is full. False once the writer has stopped: the caller stops producing.
    bool Put(const uint8_t* data, std::size_t n);
    /// The same without the copy: the next free slot (32768 bytes) to fill, or null once stopped; Commit
    /// queues the n bytes written into it.
    [[nodiscard]] uint8_t* Acquire();
    bool Commit(std::size_t n);
    /// Waits for everything queued: kExitOk, or the exit code of the signal that stopped it. A write failure
    /// is rethrown here.
    [[nodiscard]] int Drain();

private:
    struct Slot {
        std::vector<uint8_t> bytes;
        std::size_t size = 0;
    };
    void Work();

    Platform& platform_;
    Stream& output_;
    const uint64_t input_size_;
    uint64_t running_total_;
    std::vector<Slot> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    bool busy_ = false;  // the thread holds the head slot
    bool stopped_ = false;
    bool quit_ = false;
    int signal_ = 0;
    std::exception_ptr failure_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

/// The sequential loop with its writing on the writer: DecryptStream slices until a short one, then
/// Drain. A read failure is rethrown only after what came before it is written and reported.
[[nodiscard]] int DecryptSlicesBehind(TCF_cipher& cipher, Stream& in, SliceWriter& writer);

}  // namespace vorrel
