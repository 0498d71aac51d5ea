// vorrel-recover's time left: a cost per file (its passphrase trials) and a cost per byte (decrypting it),
// measured apart, so many small files do not set the pace for a few large ones.
#pragma once

#include <cstdint>
#include <optional>

namespace vorrel::recover {

class RecoverEstimate {
public:
    RecoverEstimate(uint64_t total_files, uint64_t total_bytes)
        : total_files_(total_files), total_bytes_(total_bytes) {}

    /// A file of `bytes` took `seconds` on `threads` threads at once.
    void Add(uint64_t bytes, double seconds, unsigned threads);
    /// Seconds left with `threads` threads busy; nothing before the first file.
    [[nodiscard]] std::optional<double> SecondsLeft(unsigned threads) const;

private:
    uint64_t total_files_;
    uint64_t total_bytes_;
    // Sums over the finished files of size s and thread-seconds w, for the line w = per_file + per_byte * s.
    double n_ = 0, s_ = 0, w_ = 0, ss_ = 0, sw_ = 0;
    uint64_t done_bytes_ = 0;
};

}  // namespace vorrel::recover
