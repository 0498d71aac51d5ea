// One compression of FIPS 180-1 from the initial state, run in lanes: every message of the batch is padded
// into its own block, the blocks are turned into word columns, and each vector register holds one word of
// every lane.
#include "framework/Sha1Batch.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "framework/Helpers.h"
#include "framework/SecureMemory.h"
#include "framework/Sha1.h"
#include "framework/X86Intrinsics.h"

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define VORREL_SHA1_LANES_X86 1
#else
#define VORREL_SHA1_LANES_X86 0
#endif

namespace vorrel {

namespace {

constexpr uint32_t kH0 = 0x67452301U;
constexpr uint32_t kH1 = 0xEFCDAB89U;
constexpr uint32_t kH2 = 0x98BADCFEU;
constexpr uint32_t kH3 = 0x10325476U;
constexpr uint32_t kH4 = 0xC3D2E1F0U;

// Vector values never cross a call (their passing would depend on the instruction set): one function,
// always inlined, so it takes the instruction set of the function that calls it. The same text serves a
// plain word and a vector of words, so the digests cannot differ between paths.
#define VORREL_ROTL(x, n) (((x) << (n)) | ((x) >> (32 - (n))))
#define VORREL_SHA1_STEP(f, k)                                 \
    do {                                                       \
        const V temp = VORREL_ROTL(a, 5) + (f) + e + (k) + wt; \
        e = d;                                                 \
        d = c;                                                 \
        c = VORREL_ROTL(b, 30);                                \
        b = a;                                                 \
        a = temp;                                              \
    } while (false)

// Words Used .. 14 are known to be zero in every lane (a batch of short messages): the compiler then drops the
// additions and schedule terms they take part in.
template <typename V, int Used = 15>
#if defined(__GNUC__) || defined(__clang__)
[[gnu::always_inline]]
#endif
inline void
CompressLanes(const V* in, V* out) noexcept {
    const V zero{};
    V w[16];
    // cppcheck-suppress incorrectLogicOperator ; Used is a template parameter: at 15 no word is known zero
    for (int t = 0; t < 16; ++t) w[t] = t >= Used && t < 15 ? zero : in[t];
    V a = zero + kH0, b = zero + kH1, c = zero + kH2, d = zero + kH3, e = zero + kH4;
    // Unrolled, every index and round function is fixed and the schedule stays in registers.
#if defined(__clang__)
#pragma clang loop unroll(full)
#elif defined(__GNUC__)
#pragma GCC unroll 80
#endif
    for (int t = 0; t < 80; ++t) {
        V wt = w[t & 15];
        if (t >= 16) {
            wt = w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15];
            wt = VORREL_ROTL(wt, 1);
            w[t & 15] = wt;
        }
        if (t < 20) {
            VORREL_SHA1_STEP(d ^ (b & (c ^ d)), 0x5A827999U);
        } else if (t < 40) {
            VORREL_SHA1_STEP(b ^ c ^ d, 0x6ED9EBA1U);
        } else if (t < 60) {
            VORREL_SHA1_STEP((b & c) | (d & (b | c)), 0x8F1BBCDCU);
        } else {
            VORREL_SHA1_STEP(b ^ c ^ d, 0xCA62C1D6U);
        }
    }
    out[0] = a + kH0;
    out[1] = b + kH1;
    out[2] = c + kH2;
    out[3] = d + kH3;
    out[4] = e + kH4;
    for (V& word : w) word = zero;
}

#undef VORREL_SHA1_STEP
#undef VORREL_ROTL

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
        CompressLanes<uint32_t>(words, state);
        for (std::size_t i = 0; i < 5; ++i) out[i * kSha1BatchLanes + lane] = state[i];
    }
}

#if VORREL_SHA1_LANES_X86
template <std::size_t Width>
struct LaneVector {
    using Type [[gnu::vector_size(Width * 4)]] = uint32_t;
};

// Width lanes per register, kSha1BatchLanes / Width registers side by side.
template <std::size_t Width>
[[gnu::always_inline]] inline void CompressVectors(const Columns& in, DigestColumns& out) noexcept {
    using V = typename LaneVector<Width>::Type;
    for (std::size_t group = 0; group < kSha1BatchLanes; group += Width) {
        V words[16];
        V state[5];
        for (std::size_t t = 0; t < 16; ++t) std::memcpy(&words[t], &in[t * kSha1BatchLanes + group], sizeof(V));
        CompressLanes<V>(words, state);
        for (std::size_t i = 0; i < 5; ++i) std::memcpy(&out[i * kSha1BatchLanes + group], &state[i], sizeof(V));
    }
}

// A batch of short messages without the scalar word columns: each lane's block is loaded as one 512-bit row
// (bytes past the message masked to zero, so nothing past it is read), padded and byte-swapped in the row, and
// the sixteen rows are transposed into the sixteen word columns; the digests go back the same way.
using Row = typename LaneVector<16>::Type;
using Bytes64 [[gnu::vector_size(64)]] = char;

// rows[i] dword j -> rows[j] dword i, in four steps of unpacks and 128-bit shuffles.
[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline void Transpose16(__m512i* r) noexcept {
    __m512i t[16];
    for (std::size_t i = 0; i < 8; ++i) {
        t[2 * i] = _mm512_unpacklo_epi32(r[2 * i], r[2 * i + 1]);
        t[2 * i + 1] = _mm512_unpackhi_epi32(r[2 * i], r[2 * i + 1]);
    }
    __m512i u[16];
    for (std::size_t i = 0; i < 4; ++i) {
        u[4 * i] = _mm512_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
        u[4 * i + 1] = _mm512_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
        u[4 * i + 2] = _mm512_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
        u[4 * i + 3] = _mm512_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
    }
    // Part p of u[4i + j] holds rows 4i .. 4i + 3 of column 4p + j: a 4 x 4 transpose of 128-bit parts.
    for (int j = 0; j < 4; ++j) {
        const __m512i v0 = _mm512_shuffle_i32x4(u[j], u[4 + j], 0x44);
        const __m512i v1 = _mm512_shuffle_i32x4(u[j], u[4 + j], 0xEE);
        const __m512i v2 = _mm512_shuffle_i32x4(u[8 + j], u[12 + j], 0x44);
        const __m512i v3 = _mm512_shuffle_i32x4(u[8 + j], u[12 + j], 0xEE);
        r[j] = _mm512_shuffle_i32x4(v0, v2, 0x88);
        r[4 + j] = _mm512_shuffle_i32x4(v0, v2, 0xDD);
        r[8 + j] = _mm512_shuffle_i32x4(v1, v3, 0x88);
        r[12 + j] = _mm512_shuffle_i32x4(v1, v3, 0xDD);
    }
}

// Messages of at most 11 bytes reach words 0 to 2 only, besides the length in word 15: each lane's 16 bytes are
// loaded alone, the length put in their last dword (zero until then), and the lanes transposed four rows of four
// at a time, half the shuffling of the whole blocks' transpose.
[[gnu::target("avx512f,avx512bw,avx512vl"), gnu::always_inline]] inline void TinyWordsAvx512(
    const Sha1Message* messages, std::size_t count, Row* words) noexcept {
    const __m128i swap = _mm_set_epi32(0x0C0D0E0F, 0x08090A0B, 0x04050607, 0x00010203);
    const __m128i pad = _mm_set1_epi8(static_cast<char>(0x80));
    __m128i lanes[kSha1BatchLanes];
    for (std::size_t lane = 0; lane < kSha1BatchLanes; ++lane) {
        if (lane >= count) {
            lanes[lane] = _mm_setzero_si128();
            continue;
        }
        const std::size_t size = messages[lane].size;
        const auto bytes = static_cast<__mmask16>((1U << size) - 1);
        __m128i row = _mm_maskz_loadu_epi8(bytes, messages[lane].data);
        row = _mm_mask_mov_epi8(row, static_cast<__mmask16>(1U << size), pad);
        row = _mm_shuffle_epi8(row, swap);
        lanes[lane] = _mm_insert_epi32(row, static_cast<int>(size * 8U), 3);
    }
    // Part q of rows[k] is lane 4q + k; transposed, dword k of part q of column j is word j of that lane.
    __m512i rows[4];
    for (std::size_t k = 0; k < 4; ++k) {
        rows[k] = _mm512_inserti32x4(
            _mm512_inserti32x4(_mm512_inserti32x4(_mm512_castsi128_si512(lanes[k]), lanes[4 + k], 1), lanes[8 + k],
                               2),
            lanes[12 + k], 3);
    }
    const __m512i ab_low = _mm512_unpacklo_epi32(rows[0], rows[1]);
    const __m512i cd_low = _mm512_unpacklo_epi32(rows[2], rows[3]);
    const __m512i ab_high = _mm512_unpackhi_epi32(rows[0], rows[1]);
    const __m512i cd_high = _mm512_unpackhi_epi32(rows[2], rows[3]);
    words[0] = reinterpret_cast<Row>(_mm512_unpacklo_epi64(ab_low, cd_low));
    words[1] = reinterpret_cast<Row>(_mm512_unpackhi_epi64(ab_low, cd_low));
    words[2] = reinterpret_cast<Row>(_mm512_unpacklo_epi64(ab_high, cd_high));
    words[15] = reinterpret_cast<Row>(_mm512_unpackhi_epi64(ab_high, cd_high));
    for (int t = 3; t < 15; ++t) words[t] = Row{};
}

// Every message of the batch at most kSha1OneBlockBytes long: the final state, word i of every lane in state[i].
[[gnu::target("avx512f,avx512bw,avx512vl"), gnu::always_inline]] inline void ShortStateAvx512(
    const Sha1Message* messages, std::size_t count, Row* state) noexcept {
    // The words a message and its padding bit reach: (size + 4) / 4 of them.
    std::size_t longest = 0;
    for (std::size_t lane = 0; lane < count; ++lane) longest = std::max(longest, messages[lane].size);
    Row words[16];
    if (longest < 12) {
        TinyWordsAvx512(messages, count, words);
        CompressLanes<Row, 3>(words, state);
        return;
    }
    // Big-endian words: the bytes of each dword reversed.
    const __m512i swap = _mm512_set4_epi32(0x0C0D0E0F, 0x08090A0B, 0x04050607, 0x00010203);
    const __m512i pad = _mm512_set1_epi8(static_cast<char>(0x80));
    __m512i rows[16];
    for (std::size_t lane = 0; lane < kSha1BatchLanes; ++lane) {
        if (lane >= count) {
            rows[lane] = _mm512_setzero_si512();
            continue;
        }
        const std::size_t size = messages[lane].size;
        const __mmask64 bytes = (uint64_t{1} << size) - 1;
        __m512i row = _mm512_maskz_loadu_epi8(bytes, messages[lane].data);
        row = _mm512_mask_mov_epi8(row, uint64_t{1} << size, pad);
        row = _mm512_shuffle_epi8(row, swap);
        rows[lane] = _mm512_mask_set1_epi32(row, 1U << 15, static_cast<int>(size * 8U));
    }
    Transpose16(rows);
    for (int t = 0; t < 16; ++t) words[t] = reinterpret_cast<Row>(rows[t]);
    if (longest < 24) {
        CompressLanes<Row, 6>(words, state);
    } else {
        CompressLanes<Row>(words, state);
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
    Transpose16(rows);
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
