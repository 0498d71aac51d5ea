#include "command/recover/RecoverEstimate.h"

#include <algorithm>

namespace vorrel::recover {

void RecoverEstimate::Add(uint64_t bytes, double seconds, unsigned threads) {
    const auto s = static_cast<double>(bytes);
    const double w = seconds * std::max(threads, 1U);
    n_ += 1;
    s_ += s;
    w_ += w;
    ss_ += s * s;
    sw_ += s * w;
    done_bytes_ += bytes;
}

std::optional<double> RecoverEstimate::SecondsLeft(unsigned threads) const {
    if (n_ == 0) return std::nullopt;
    // Least squares over the files so far. While their sizes do not differ enough to tell the two costs
    // apart, all of it is taken as the cost per file.
    const double mean_s = s_ / n_;
    const double mean_w = w_ / n_;
    const double spread = ss_ / n_ - mean_s * mean_s;
    double per_byte = 0;
    double per_file = mean_w;
    if (spread > 1e-9 * (mean_s * mean_s + 1)) {
        per_byte = (sw_ / n_ - mean_s * mean_w) / spread;
        per_file = mean_w - per_byte * mean_s;
        if (per_byte < 0) {
            per_byte = 0;
            per_file = mean_w;
        } else if (per_file < 0) {
            per_file = 0;
            per_byte = s_ > 0 ? w_ / s_ : 0;
        }
    }
    const double files_left = static_cast<double>(total_files_) - n_;
    const double bytes_left = static_cast<double>(total_bytes_ - std::min(done_bytes_, total_bytes_));
    const double work = per_file * std::max(files_left, 0.0) + per_byte * bytes_left;
    return work / std::max(threads, 1U);
}

}  // namespace vorrel::recover
