// One compression of FIPS 180-1 from the initial state, run in lanes: every message of the batch is padded
// into its own block, the blocks are turned into word columns, and each vector register holds one word of
// every lane.
#include "search/Sha1Batch.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "framework/Helpers.h"
#include "framework/SecureMemory.h"
#include "framework/Sha1.h"
#include "framework/X86Intrinsics.h"
#include "search/Sha1Lanes.h"

#ifndef VORREL_SHA1_LANES_X86
#define VORREL_SHA1_LANES_X86 0
#endif

namespace vorrel {

namespace {

using sha1_lanes::Compress;

// Word columns: column[t * kSha1BatchLanes + lane] is word t of that lane's block; digest columns alike.
using Columns = uint32_t[16 * kSha1BatchLanes];
using DigestColumns = uint32_t[5 * kSha1BatchLanes];

// Whole-word loads and stores: byte-wise ones cost a stalled store-to-load forwarding per word here.
inline uint32_t GetBE32(const uint8_t* p) noexcept {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return std::endian::native == std::endian::little ? ByteSwap32(v) : v;
}
inline void PutBE32(uint8_t* p, uint32_t v) noexcept {
    if constexpr (std::endian::native == std::endian::little) v = ByteSwap32(v);
    std::memcpy(p, &v, 4);
}

void CompressPortable(const Columns& in, DigestColumns& out, std::size_t lanes) noexcept {
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        uint32_t words[16];
        uint32_t state[5];
        for (std::size_t t = 0; t < 16; ++t) words[t] = in[t * kSha1BatchLanes + lane];
        Compress<uint32_t>(words, state);
        for (std::size_t i = 0; i < 5; ++i) out[i * kSha1BatchLanes + lane] = state[i];
    }
}

#if VORREL_SHA1_LANES_X86
using sha1_lanes::LaneVector;
using sha1_lanes::Row;

// Width lanes per register, kSha1BatchLanes / Width registers side by side.
template <std::size_t Width>
[[gnu::always_inline]] inline void CompressVectors(const Columns& in, DigestColumns& out) noexcept {
    using V = typename LaneVector<Width>::Type;
    for (std::size_t group = 0; group < kSha1BatchLanes; group += Width) {
        V words[16];
        V state[5];
        for (std::size_t t = 0; t < 16; ++t) std::memcpy(&words[t], &in[t * kSha1BatchLanes + group], sizeof(V));
        Compress<V>(words, state);
        for (std::size_t i = 0; i < 5; ++i) std::memcpy(&out[i * kSha1BatchLanes + group], &state[i], sizeof(V));
    }
}

// Every message of the batch at most kSha1OneBlockBytes long: the final state, word i of every lane in state[i].
[[gnu::target("avx512f,avx512bw,avx512vl"), gnu::always_inline]] inline void ShortStateAvx512(
    const Sha1Message* messages, std::size_t count, Row* state) noexcept {
    Row words[16];
    switch (sha1_lanes::WordsUsed(messages, count)) {
        case 3:
            sha1_lanes::TinyWords(messages, count, words);
            Compress<Row, 3>(words, state);
            break;
        case 6:
            sha1_lanes::BlockWords(messages, count, words);
            Compress<Row, 6>(words, state);
            break;
        default:
            sha1_lanes::BlockWords(messages, count, words);
            Compress<Row>(words, state);
            break;
    }
}

[[gnu::target("avx512f,avx512bw,avx512vl")]] void ShortBatchAvx512(const Sha1Message* messages, std::size_t count,
                                                                   uint8_t (*digests)[kSha1DigestBytes]) noexcept {
    const __m512i swap = _mm512_set4_epi32(0x0C0D0E0F, 0x08090A0B, 0x04050607, 0x00010203);
    Row state[5];
    ShortStateAvx512(messages, count, state);
    __m512i rows[16];
    for (int i = 0; i < 5; ++i) rows[i] = _mm512_shuffle_epi8(reinterpret_cast<__m512i>(state[i]), swap);
    for (int i = 5; i < 16; ++i) rows[i] = _mm512_setzero_si512();
    sha1_lanes::Transpose16(rows);
    for (std::size_t lane = 0; lane < count; ++lane) _mm512_mask_storeu_epi32(digests[lane], 0x1F, rows[lane]);
}

[[gnu::target("avx512f,avx512bw,avx512vl")]] void ShortColumnsAvx512(const Sha1Message* messages, std::size_t count,
                                                                     uint32_t (*columns)[kSha1BatchLanes]) noexcept {
    Row state[5];
    ShortStateAvx512(messages, count, state);
    for (int i = 0; i < 5; ++i) _mm512_storeu_si512(columns[i], reinterpret_cast<__m512i>(state[i]));
}

[[gnu::target("avx2")]] void CompressAvx2(const Columns& in, DigestColumns& out) noexcept {
    CompressVectors<8>(in, out);
}
[[gnu::target("avx512f")]] void CompressAvx512(const Columns& in, DigestColumns& out) noexcept {
    CompressVectors<16>(in, out);
}

bool CpuHas(Sha1BatchPath path) noexcept {
    __builtin_cpu_init();
    switch (path) {
        case Sha1BatchPath::kAvx2: return __builtin_cpu_supports("avx2") != 0;
        case Sha1BatchPath::kAvx512:
            return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
                   __builtin_cpu_supports("avx512vl") != 0;
        case Sha1BatchPath::kPortable: return true;
    }
    return false;
}
#else
bool CpuHas(Sha1BatchPath path) noexcept { return path == Sha1BatchPath::kPortable; }
#endif

Sha1BatchPath WidestPath() noexcept {
    for (const Sha1BatchPath path : {Sha1BatchPath::kAvx512, Sha1BatchPath::kAvx2}) {
        if (CpuHas(path)) return path;
    }
    return Sha1BatchPath::kPortable;
}

std::atomic<Sha1BatchPath>& ActivePath() noexcept {
    static std::atomic<Sha1BatchPath> path{WidestPath()};
    return path;
}

void LongMessage(const Sha1Message& message, uint8_t* digest) noexcept {
    TCF_sha1 hash;
    hash.Init();
    const uint8_t* data = message.data;
    std::size_t left = message.size;
    while (left > 0) {
        const std::size_t take = std::min<std::size_t>(left, std::size_t{1} << 30);
        hash.Update(data, static_cast<int32_t>(take));
        data += take;
        left -= take;
    }
    hash.Final(digest);
}

#if VORREL_SHA1_LANES_X86
// The batch takes the 512-bit path for short messages.
bool ShortOnAvx512(const Sha1Message* messages, std::size_t count) noexcept {
    return Sha1BatchActivePath() == Sha1BatchPath::kAvx512 &&
           std::all_of(messages, messages + count, [](const Sha1Message& m) { return m.size <= kSha1OneBlockBytes; });
}
#endif

// The batch through the scratch's word columns on the active path; scratch.out ends as the digest columns of
// every lane below count, long messages' included.
void GeneralColumns(const Sha1Message* messages, std::size_t count, Sha1BatchScratch& scratch) noexcept {
    Columns& in = scratch.in;
    DigestColumns& out = scratch.out;
    std::size_t short_lanes = 0;
    for (std::size_t lane = 0; lane < count; ++lane) {
        const Sha1Message& message = messages[lane];
        const std::size_t size = message.size;
        if (size > kSha1OneBlockBytes) {
            for (std::size_t t = 0; t < 16; ++t) in[t * kSha1BatchLanes + lane] = 0;
            continue;
        }
        // The padded block's words straight from the message: no byte buffer to store and load back.
        const std::size_t whole = size / 4;
        for (std::size_t t = 0; t < whole; ++t) in[t * kSha1BatchLanes + lane] = GetBE32(message.data + 4 * t);
        uint32_t last = 0x80U << (24 - 8 * (size % 4));
        for (std::size_t i = 0; i < size % 4; ++i) last |= uint32_t{message.data[4 * whole + i]} << (24 - 8 * i);
        in[whole * kSha1BatchLanes + lane] = last;
        for (std::size_t t = whole + 1; t < 15; ++t) in[t * kSha1BatchLanes + lane] = 0;
        in[15 * kSha1BatchLanes + lane] = static_cast<uint32_t>(size * 8U);
        short_lanes = lane + 1;
    }
    // Lanes past count are hashed too on the vector paths: give them defined words.
    for (std::size_t lane = count; lane < kSha1BatchLanes; ++lane) {
        for (std::size_t t = 0; t < 16; ++t) in[t * kSha1BatchLanes + lane] = 0;
    }
    if (short_lanes > 0) {
        switch (Sha1BatchActivePath()) {
#if VORREL_SHA1_LANES_X86
            case Sha1BatchPath::kAvx512: CompressAvx512(in, out); break;
            case Sha1BatchPath::kAvx2: CompressAvx2(in, out); break;
#endif
            default: CompressPortable(in, out, short_lanes); break;
        }
    }
    for (std::size_t lane = 0; lane < count; ++lane) {
        if (messages[lane].size <= kSha1OneBlockBytes) continue;
        uint8_t digest[kSha1DigestBytes];
        LongMessage(messages[lane], digest);
        for (std::size_t i = 0; i < 5; ++i) out[i * kSha1BatchLanes + lane] = GetBE32(digest + 4 * i);
        SecureWipe(digest, sizeof(digest));
    }
}

}  // namespace

bool Sha1BatchPathAvailable(Sha1BatchPath path) noexcept { return CpuHas(path); }

Sha1BatchPath Sha1BatchActivePath() noexcept { return ActivePath().load(std::memory_order_relaxed); }

bool ForceSha1BatchPath(Sha1BatchPath path) noexcept {
    if (!CpuHas(path)) return false;
    ActivePath().store(path, std::memory_order_relaxed);
    return true;
}

void ResetSha1BatchPath() noexcept { ActivePath().store(WidestPath(), std::memory_order_relaxed); }

const char* Sha1BatchPathName(Sha1BatchPath path) noexcept {
    switch (path) {
        case Sha1BatchPath::kAvx2: return "avx2";
        case Sha1BatchPath::kAvx512: return "avx512";
        case Sha1BatchPath::kPortable: break;
    }
    return "portable";
}

Sha1BatchScratch::~Sha1BatchScratch() {
    SecureWipe(in, sizeof(in));
    SecureWipe(out, sizeof(out));
}

void Sha1Batch(const Sha1Message* messages, std::size_t count, uint8_t (*digests)[kSha1DigestBytes]) noexcept {
    Sha1BatchScratch scratch;
    Sha1Batch(messages, count, digests, scratch);
}

// The message words live in registers and the scratch only; what the compiler spills of them to the stack
// is overwritten by the next batch.
void Sha1Batch(const Sha1Message* messages, std::size_t count, uint8_t (*digests)[kSha1DigestBytes],
               Sha1BatchScratch& scratch) noexcept {
    count = std::min(count, kSha1BatchLanes);
#if VORREL_SHA1_LANES_X86
    if (ShortOnAvx512(messages, count)) {
        ShortBatchAvx512(messages, count, digests);
        return;
    }
#endif
    GeneralColumns(messages, count, scratch);
    Sha1ColumnsToDigests(reinterpret_cast<const uint32_t(*)[kSha1BatchLanes]>(scratch.out), count, digests);
}

void Sha1BatchColumns(const Sha1Message* messages, std::size_t count, uint32_t (*columns)[kSha1BatchLanes],
                      Sha1BatchScratch& scratch) noexcept {
    count = std::min(count, kSha1BatchLanes);
#if VORREL_SHA1_LANES_X86
    if (ShortOnAvx512(messages, count)) {
        ShortColumnsAvx512(messages, count, columns);
        return;
    }
#endif
    GeneralColumns(messages, count, scratch);
    std::memcpy(columns, scratch.out, sizeof(scratch.out));
}

void Sha1ColumnsToDigests(const uint32_t (*columns)[kSha1BatchLanes], std::size_t count,
                          uint8_t (*digests)[kSha1DigestBytes]) noexcept {
    count = std::min(count, kSha1BatchLanes);
    for (std::size_t lane = 0; lane < count; ++lane) {
        for (std::size_t i = 0; i < 5; ++i) PutBE32(digests[lane] + 4 * i, columns[i][lane]);
    }
}

}  // namespace vorrel
