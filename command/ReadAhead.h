// Reading the input ahead on a second thread, so the copy from the file overlaps the decryption.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/Stream.h"

namespace vorrel {

/// Hands out the bytes of source in order while a thread reads on. The thread asks source for the same
/// 8192-byte pieces the decryption loop would, so the end of the input and a read failure arrive at the
/// same place: reads past a failed piece return -1. Source belongs to the thread until this is destroyed.
class ReadAheadStream final : public Stream {
public:
    ReadAheadStream(Stream& source, std::size_t chunk_bytes, std::size_t chunks);
    ~ReadAheadStream() override;
    ReadAheadStream(const ReadAheadStream&) = delete;
    ReadAheadStream& operator=(const ReadAheadStream&) = delete;

    std::ptrdiff_t Read(uint8_t* buffer, std::size_t n) override;
    std::size_t Write(const uint8_t*, std::size_t) override { return 0; }
    int64_t Size() const override { return size_; }

private:
    struct Chunk {
        std::vector<uint8_t> bytes;
        std::size_t size = 0;
        bool last = false;    // the input ended or failed after these bytes
        bool failed = false;  // ... and it failed
    };
    void Fill();

    Stream& source_;
    const int64_t size_;
    std::vector<Chunk> ring_;
    std::size_t head_ = 0;   // next chunk to hand out
    std::size_t count_ = 0;  // filled chunks waiting
    std::size_t taken_ = 0;  // bytes of the head chunk handed out
    bool stop_ = false;
    bool exhausted_ = false;  // the last chunk is used up
    bool failed_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

}  // namespace vorrel
