#include "format/Rc4Choice.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vorrel::recover {

namespace {

// Equal-byte pairs among the bytes at the given positions, in standard deviations above noise. The pair
// events of uniform bytes are pairwise independent, so the variance is pairs * p * (1 - p) exactly.
double PairScore(const std::array<uint64_t, 256>& counts, uint64_t n) {
    double equal_pairs = 0;
    for (const uint64_t c : counts) {
        if (c > 1) equal_pairs += static_cast<double>(c) * static_cast<double>(c - 1) / 2;
    }
    const double pairs = static_cast<double>(n) * static_cast<double>(n - 1) / 2;
    constexpr double p = 1.0 / 256;
    const double mean = pairs * p;
    const double deviation = std::sqrt(pairs * p * (1 - p));
    return (equal_pairs - mean) / deviation;
}

}  // namespace

Rc4Evidence ChooseRc4Candidate(std::span<const uint8_t> first, std::span<const uint8_t> second, bool whole_body) {
    Rc4Evidence evidence;
    const std::size_t length = std::min(first.size(), second.size());
    std::array<uint64_t, 256> counts_first{}, counts_second{};
    for (std::size_t i = 0; i < length; ++i) {
        if (first[i] == second[i]) continue;
        ++evidence.differing;
        ++counts_first[first[i]];
        ++counts_second[second[i]];
    }
    if (evidence.differing == 0 && first.size() == second.size()) {
        if (whole_body) evidence.verdict = Rc4Verdict::kSame;
        return evidence;
    }
    if (evidence.differing < kMinDiffering) return evidence;
    evidence.score_first = PairScore(counts_first, evidence.differing);
    evidence.score_second = PairScore(counts_second, evidence.differing);
    // The wrong candidate carries a trace of the plaintext's structure through the small biases of RC4's
    // keystreams, so against very structured plaintext it is allowed a fraction of the right one's score.
    const auto fits_noise = [](double score, double other) {
        return score <= std::max(kNoiseSigma, other / kStructureRatio);
    };
    if (evidence.score_first >= kChooseSigma && fits_noise(evidence.score_second, evidence.score_first)) {
        evidence.verdict = Rc4Verdict::kFirst;
    } else if (evidence.score_second >= kChooseSigma && fits_noise(evidence.score_first, evidence.score_second)) {
        evidence.verdict = Rc4Verdict::kSecond;
    }
    return evidence;
}

}  // namespace vorrel::recover
