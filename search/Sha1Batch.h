// SHA-1 of many short messages at once: one lane per message, in SIMD registers where the CPU has them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorrel {

/// Messages handed to one Sha1Batch call at most.
inline constexpr std::size_t kSha1BatchLanes = 16;
/// The longest message whose padding fits one 64-byte block; longer ones take the general path.
inline constexpr std::size_t kSha1OneBlockBytes = 55;
inline constexpr std::size_t kSha1DigestBytes = 20;

enum class Sha1BatchPath : uint8_t { kPortable, kAvx2, kAvx512 };

struct Sha1Message {
    const uint8_t* data;
    std::size_t size;
};

/// True when this build has the path and the CPU runs it; the portable path is always there.
[[nodiscard]] bool Sha1BatchPathAvailable(Sha1BatchPath path) noexcept;
/// The path Sha1Batch uses now: the forced one, or the widest available.
[[nodiscard]] Sha1BatchPath Sha1BatchActivePath() noexcept;
/// Test and benchmark hook: use this path from now on; false (and no change) when it is not available.
bool ForceSha1BatchPath(Sha1BatchPath path) noexcept;
/// Back to the widest available path.
void ResetSha1BatchPath() noexcept;
[[nodiscard]] const char* Sha1BatchPathName(Sha1BatchPath path) noexcept;

/// The batch's word columns, kept by a caller that hashes many batches: they hold message words, so they are
/// wiped when the scratch dies instead of after every call.
struct Sha1BatchScratch {
    alignas(64) uint32_t in[16 * kSha1BatchLanes] = {};
    alignas(64) uint32_t out[5 * kSha1BatchLanes] = {};

    Sha1BatchScratch() = default;
    Sha1BatchScratch(const Sha1BatchScratch&) = delete;
    Sha1BatchScratch& operator=(const Sha1BatchScratch&) = delete;
    ~Sha1BatchScratch();
};

/// digests[i] := SHA-1(messages[i]) for i < count, count at most kSha1BatchLanes. Identical digests on every path;
/// the message copies made on the way are wiped.
void Sha1Batch(const Sha1Message* messages, std::size_t count, uint8_t (*digests)[kSha1DigestBytes]) noexcept;
/// The same through the caller's scratch.
void Sha1Batch(const Sha1Message* messages, std::size_t count, uint8_t (*digests)[kSha1DigestBytes],
               Sha1BatchScratch& scratch) noexcept;
/// The digests as the final state words they are made of, one column per word: columns[i][lane] is word i of
/// that lane's digest (its bytes 4i .. 4i + 3, big-endian), for lanes below count; the other lanes' words are
/// defined but not digests of anything given. A caller that reads digests word by word across lanes (the AES
/// keying) takes them so, with no bytes in between.
void Sha1BatchColumns(const Sha1Message* messages, std::size_t count, uint32_t (*columns)[kSha1BatchLanes],
                      Sha1BatchScratch& scratch) noexcept;
/// Digest bytes of the first count lanes of such columns.
void Sha1ColumnsToDigests(const uint32_t (*columns)[kSha1BatchLanes], std::size_t count,
                          uint8_t (*digests)[kSha1DigestBytes]) noexcept;

}  // namespace vorrel
