/*
 * Reads a source ahead on one thread into a ring of chunks, which Read empties in order on the
 * caller's side. The count of filled chunks, guarded by the mutex, decides who owns a chunk: the
 * thread fills uncounted ones, the reader copies from counted ones, so the copying itself needs no
 * lock. The end of input or a read failure travels with the last chunk and surfaces only after its
 * bytes are consumed.
 */
#include "command/ReadAhead.h"

#include <algorithm>

#include "framework/Cipher.h"

namespace vorrel {

ReadAheadStream::ReadAheadStream(Stream& source, std::size_t chunk_bytes, std::size_t chunks)
    : source_(source), size_(source.Size()), ring_(std::max<std::size_t>(chunks, 2)) {
    // Whole pieces per chunk, so the thread's requests fall where the loop's would.
    const auto piece = static_cast<std::size_t>(kStreamPieceSize);
    // Rounds down to whole pieces, but never below one, so a chunk can't have zero capacity.
    for (Chunk& chunk : ring_) chunk.bytes.resize(std::max(piece, chunk_bytes / piece * piece));
    // Started last, because Fill uses the ring at once and its buffers must already have their
    // size.
    thread_ = std::thread([this] { Fill(); });
}

ReadAheadStream::~ReadAheadStream() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    // The stop flag is checked only between chunks, so this waits for the chunk being filled,
    // including a blocked source read.
    thread_.join();
}

void ReadAheadStream::Fill() {
    std::size_t tail = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stop_ || count_ < ring_.size(); });
            if (stop_) return;
        }
        Chunk& chunk = ring_[tail];  // not yet counted, so the reader leaves it alone
        chunk.size = 0;
        chunk.last = chunk.failed = false;
        while (chunk.size < chunk.bytes.size()) {
            const std::size_t request = std::min<std::size_t>(kStreamPieceSize, chunk.bytes.size() - chunk.size);
            const std::ptrdiff_t n = source_.Read(chunk.bytes.data() + chunk.size, request);
            if (n < 0) {
                chunk.last = chunk.failed = true;
                break;
            }
            chunk.size += static_cast<std::size_t>(n);
            // A short read marks the end of the input, so the source isn't asked again.
            if (static_cast<std::size_t>(n) < request) {
                chunk.last = true;
                break;
            }
        }
        {
            // Counting the chunk hands it to the reader; its size and flags must be final before
            // this.
            std::lock_guard lock(mutex_);
            ++count_;
        }
        changed_.notify_all();
        if (chunk.last) return;
        tail = (tail + 1) % ring_.size();
    }
}

std::ptrdiff_t ReadAheadStream::Read(uint8_t* buffer, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        if (exhausted_) {
            // A failure gives -1 even when this call has already copied bytes, and every later
            // non-empty read gives -1 again.
            if (failed_) return -1;
            break;
        }
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return count_ > 0; });
        }
        const Chunk& chunk = ring_[head_];  // counted: the thread leaves it alone until it is given back
        const std::size_t take = std::min(n - done, chunk.size - taken_);
        std::copy_n(chunk.bytes.data() + taken_, take, buffer + done);
        taken_ += take;
        done += take;
        // Also true at once for an empty last chunk, which is how an input ending on a chunk
        // boundary is noticed.
        if (taken_ == chunk.size) {
            if (chunk.last) {
                exhausted_ = true;
                failed_ = chunk.failed;
            }
            {
                // The chunk's flags are read before this point, since giving it back lets the
                // thread overwrite it.
                std::lock_guard lock(mutex_);
                head_ = (head_ + 1) % ring_.size();
                --count_;
            }
            taken_ = 0;
            changed_.notify_all();
        }
    }
    return static_cast<std::ptrdiff_t>(done);
}

}  // namespace vorrel
