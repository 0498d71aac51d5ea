// Choosing RC4's mode when both mode values pass the verifier.
//
// The mode value only sets the first entry of RC4's state (0 or 2), so the two keystreams agree until that
// entry is used and then part for good. Decrypted both ways, the right candidate is the plaintext at every
// position where the two differ, and the wrong one is the plaintext XOR two unrelated keystreams: noise.
// The rule counts, for each candidate, the pairs of equal bytes among the differing positions. Noise has a
// known count (n(n-1)/2 pairs, each equal with chance 1/256) and spread; a candidate is chosen only when its
// count is at least kChooseSigma standard deviations above that, and the other's at most kNoiseSigma above
// it or at most 1/kStructureRatio of the chosen one's.
// Plaintext that looks like noise itself (compressed, encrypted) leaves both near the noise count: no choice.
#pragma once

#include <cstdint>
#include <span>

namespace vorrel::recover {

enum class Rc4Verdict { kFirst, kSecond, kSame, kUndecided };

struct Rc4Evidence {
    Rc4Verdict verdict = Rc4Verdict::kUndecided;
    uint64_t differing = 0;  ///< positions where the candidates differ
    double score_first = 0;  ///< equal-byte pairs above the noise count, in standard deviations
    double score_second = 0;
};

inline constexpr double kChooseSigma = 10.0;
inline constexpr double kNoiseSigma = 5.0;
inline constexpr double kStructureRatio = 20.0;
/// Fewer differing positions than this decide nothing.
inline constexpr uint64_t kMinDiffering = 64;
/// How much of the body the rule looks at.
inline constexpr std::size_t kRc4HeadBytes = 65536;

/// The two candidate plaintexts of the same body head. kSame when they are equal and `whole_body` says they
/// are all of it: then either mode writes the same bytes.
[[nodiscard]] Rc4Evidence ChooseRc4Candidate(std::span<const uint8_t> first, std::span<const uint8_t> second,
                                             bool whole_body);

}  // namespace vorrel::recover
