// FIPS-197 key expansion (section 5.2) of sixteen keys side by side, SubWord from the AES instructions'
// last round, and one block each way. The verifier is one 128-bit block: block CFB gives C ^ E(IV), CBC gives D(C) ^
// IV.
#include "command/recover/SearchRijndael.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <utility>

#include "ciphers/RijndaelHardware.h"
#include "framework/Helpers.h"
#include "framework/SecureMemory.h"
#include "framework/X86Intrinsics.h"

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define VORREL_SEARCH_AES 1
#define VORREL_TARGET_AES __attribute__((target("aes,sse4.1")))
#define VORREL_TARGET_VAES __attribute__((target("aes,sse4.1,avx512f,avx512bw,vaes")))
#else
#define VORREL_SEARCH_AES 0
#endif

namespace vorrel {

const char* RijndaelSearchPathName(RijndaelSearchPath path) noexcept {
    return path == RijndaelSearchPath::kVaes512 ? "vaes512" : "aesni";
}

RijndaelSearchKey::~RijndaelSearchKey() {
    SecureWipe(encrypt, sizeof(encrypt));
    SecureWipe(decrypt, sizeof(decrypt));
    SecureWipe(iv, sizeof(iv));
    SecureWipe(iv_encrypted, sizeof(iv_encrypted));
}

#if VORREL_SEARCH_AES

namespace {

constexpr std::size_t kRounds = 12;  // a 20-byte key is padded to 24 bytes

// RotWord then SubWord of each dword: AESENCLAST with a zero key is SubBytes after ShiftRows, so the bytes
// are first moved to where ShiftRows takes them from, rotated within their dword on the way. Byte 4c + r of
// the state is row r of column c; ShiftRows puts row r of column c + r into column c.
constexpr std::array<uint8_t, 16> RotSubShuffle() {
    std::array<uint8_t, 16> mask{};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            const int from_column = (c - r + 4) % 4;  // ShiftRows brings byte r + 4 * from_column to r + 4c
            const int at = r + 4 * c;
            mask[static_cast<std::size_t>(at)] = static_cast<uint8_t>(4 * from_column + (r + 1) % 4);
        }
    }
    return mask;
}

constexpr std::size_t kGroups = kRijndaelSearchLanes / 4;
constexpr std::size_t kWords = 4 * (kRounds + 1);

// Sixteen keys at once, four vectors of four lanes: word j of lane 4g + k sits in dword k of w[j][g]. The
// groups are independent chains, interleaved so the instructions' latencies overlap.
VORREL_TARGET_AES void SetKeysSideBySide(const uint8_t* const* digests, RijndaelSearchKey* keys,
                                         std::size_t count) noexcept {
    static constexpr std::array<uint8_t, 16> kShuffle = RotSubShuffle();
    const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShuffle.data()));
    __m128i w[kWords][kGroups];
    for (std::size_t j = 0; j < 5; ++j) {
        for (std::size_t g = 0; g < kGroups; ++g) {
            w[j][g] = _mm_set_epi32(static_cast<int>(LoadLE32(digests[4 * g + 3] + 4 * j)),
                                    static_cast<int>(LoadLE32(digests[4 * g + 2] + 4 * j)),
                                    static_cast<int>(LoadLE32(digests[4 * g + 1] + 4 * j)),
                                    static_cast<int>(LoadLE32(digests[4 * g] + 4 * j)));
        }
    }
    for (std::size_t g = 0; g < kGroups; ++g) w[5][g] = _mm_setzero_si128();  // the zero padding to 24 bytes
    uint32_t rcon = 1;
    for (std::size_t i = 6; i < kWords; ++i) {
        const bool sub = i % 6 == 0;
        const __m128i round_constant = _mm_set1_epi32(static_cast<int>(rcon));
        for (std::size_t g = 0; g < kGroups; ++g) {
            __m128i temp = w[i - 1][g];
            if (sub) {
                temp = _mm_aesenclast_si128(_mm_shuffle_epi8(temp, shuffle), round_constant);
            }
            w[i][g] = _mm_xor_si128(w[i - 6][g], temp);
        }
        if (sub) rcon = (rcon << 1) ^ ((rcon >> 7) * 0x11BU);
    }
    for (std::size_t r = 0; r <= kRounds; ++r) {
        for (std::size_t g = 0; g < kGroups; ++g) {
            const __m128i ab_low = _mm_unpacklo_epi32(w[4 * r][g], w[4 * r + 1][g]);
            const __m128i cd_low = _mm_unpacklo_epi32(w[4 * r + 2][g], w[4 * r + 3][g]);
            const __m128i ab_high = _mm_unpackhi_epi32(w[4 * r][g], w[4 * r + 1][g]);
            const __m128i cd_high = _mm_unpackhi_epi32(w[4 * r + 2][g], w[4 * r + 3][g]);
            const __m128i lanes[4] = {_mm_unpacklo_epi64(ab_low, cd_low), _mm_unpackhi_epi64(ab_low, cd_low),
                                      _mm_unpacklo_epi64(ab_high, cd_high), _mm_unpackhi_epi64(ab_high, cd_high)};
            for (std::size_t k = 0; k < 4 && 4 * g + k < count; ++k)
                _mm_store_si128(reinterpret_cast<__m128i*>(keys[4 * g + k].encrypt[r]), lanes[k]);
        }
    }
    SecureWipe(w, sizeof(w));
    // The equivalent inverse cipher's keys: reversed, InvMixColumns on the inner ones.
    for (std::size_t lane = 0; lane < count; ++lane) {
        RijndaelSearchKey& key = keys[lane];
        std::memcpy(key.decrypt[0], key.encrypt[kRounds], 16);
        std::memcpy(key.decrypt[kRounds], key.encrypt[0], 16);
    }
    for (std::size_t r = 1; r < kRounds; ++r) {
        for (std::size_t lane = 0; lane < count; ++lane) {
            const __m128i round_key = _mm_load_si128(reinterpret_cast<const __m128i*>(keys[lane].encrypt[kRounds - r]));
            _mm_store_si128(reinterpret_cast<__m128i*>(keys[lane].decrypt[r]), _mm_aesimc_si128(round_key));
        }
    }
    // E(0), then E(E(0)), round by round across the lanes.
    for (int pass = 0; pass < 2; ++pass) {
        __m128i x[kRijndaelSearchLanes];
        for (std::size_t lane = 0; lane < count; ++lane) {
            const __m128i in =
                pass == 0 ? _mm_setzero_si128() : _mm_load_si128(reinterpret_cast<const __m128i*>(keys[lane].iv));
            x[lane] = _mm_xor_si128(in, _mm_load_si128(reinterpret_cast<const __m128i*>(keys[lane].encrypt[0])));
        }
        for (std::size_t r = 1; r < kRounds; ++r) {
            for (std::size_t lane = 0; lane < count; ++lane)
                x[lane] =
                    _mm_aesenc_si128(x[lane], _mm_load_si128(reinterpret_cast<const __m128i*>(keys[lane].encrypt[r])));
        }
        for (std::size_t lane = 0; lane < count; ++lane) {
            x[lane] = _mm_aesenclast_si128(
                x[lane], _mm_load_si128(reinterpret_cast<const __m128i*>(keys[lane].encrypt[kRounds])));
            _mm_store_si128(reinterpret_cast<__m128i*>(pass == 0 ? keys[lane].iv : keys[lane].iv_encrypted), x[lane]);
        }
    }
}

// Lane 4q + m's 16 bytes from part q of groups[m], into the field where of its key; unrolled, so every part
// index is an immediate.
template <bool Full, std::size_t Lane, typename Where>
VORREL_TARGET_VAES inline void StorePart(const __m512i* groups, RijndaelSearchKey* keys, std::size_t count,
                                         Where where) noexcept {
    if (Full || Lane < count)
        _mm_store_si128(reinterpret_cast<__m128i*>(where(keys[Lane])),
                        _mm512_extracti32x4_epi32(groups[Lane % 4], Lane / 4));
}
// Full: count is kRijndaelSearchLanes, no lane to leave out.
template <bool Full, std::size_t... Lane, typename Where>
VORREL_TARGET_VAES inline void StoreParts(std::index_sequence<Lane...>, const __m512i* groups, RijndaelSearchKey* keys,
                                          std::size_t count, Where where) noexcept {
    (StorePart<Full, Lane>(groups, keys, count, where), ...);
}

// Dword k of part q of each row is 4 x 4 transposed: part q of out[j] gets dword j of part q of row k in dword k.
VORREL_TARGET_VAES inline void Transpose(const __m512i* rows, __m512i* out) noexcept {
    const __m512i ab_low = _mm512_unpacklo_epi32(rows[0], rows[1]);
    const __m512i cd_low = _mm512_unpacklo_epi32(rows[2], rows[3]);
    const __m512i ab_high = _mm512_unpackhi_epi32(rows[0], rows[1]);
    const __m512i cd_high = _mm512_unpackhi_epi32(rows[2], rows[3]);
    out[0] = _mm512_unpacklo_epi64(ab_low, cd_low);
    out[1] = _mm512_unpackhi_epi64(ab_low, cd_low);
    out[2] = _mm512_unpacklo_epi64(ab_high, cd_high);
    out[3] = _mm512_unpackhi_epi64(ab_high, cd_high);
}

// Part q of row k: 16 bytes of lane 4q + k's digest from offset.
VORREL_TARGET_VAES inline void DigestRows(const uint8_t* const* digests, std::size_t offset, __m512i* rows) noexcept {
    for (std::size_t k = 0; k < 4; ++k) {
        const auto part = [&](std::size_t q) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(digests[4 * q + k] + offset));
        };
        rows[k] = _mm512_inserti32x4(
            _mm512_inserti32x4(_mm512_inserti32x4(_mm512_castsi128_si512(part(0)), part(1), 1), part(2), 2), part(3),
            3);
    }
}

// The same sixteen keys with one lane per dword of a 512-bit vector: word j of lane 4q + k is dword k of part q.
// VAES works per 128-bit part, so the shuffle and AESENCLAST act on a part as the 128-bit code does on a group.
// Transposed, round key r of lane 4q + m is part q of round[r][m], and the chaining values are encrypted four keys
// per instruction. The words are made six at a time, each round key as soon as its four words are there.
template <bool Full>
VORREL_TARGET_VAES void SetKeysVaes(const uint8_t* const* digests, RijndaelSearchKey* keys,
                                    std::size_t count) noexcept {
    static constexpr std::array<uint8_t, 16> kShuffle = RotSubShuffle();
    constexpr auto kLanes = std::make_index_sequence<kRijndaelSearchLanes>();
    const __m512i shuffle = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kShuffle.data())));
    const __m512i zero = _mm512_setzero_si512();
    // Word i in w[i % 12]: a word is last read for the round key it is in or for the word six after it, and
    // the steps of six never run more than nine words ahead of the round key being made.
    constexpr std::size_t kRing = 12;
    __m512i w[kRing];
    __m512i rows[4];
    DigestRows(digests, 0, rows);
    Transpose(rows, w);
    DigestRows(digests, 4, rows);  // words 1 to 4: only the last is new
    w[4] = _mm512_unpackhi_epi64(_mm512_unpackhi_epi32(rows[0], rows[1]), _mm512_unpackhi_epi32(rows[2], rows[3]));
    w[5] = zero;  // the zero padding to 24 bytes
    __m512i round[kRounds + 1][4];
    __m512i x[4];
    uint32_t rcon = 1;
    std::size_t made = 6;
    for (std::size_t r = 0; r <= kRounds; ++r) {
        while (made < 4 * r + 4) {
            for (std::size_t i = made; i < made + 6; ++i) {
                __m512i temp = w[(i - 1) % kRing];
                if (i == made) {
                    temp = _mm512_aesenclast_epi128(_mm512_shuffle_epi8(temp, shuffle),
                                                    _mm512_set1_epi32(static_cast<int>(rcon)));
                }
                w[i % kRing] = _mm512_xor_si512(w[(i - 6) % kRing], temp);
            }
            rcon = (rcon << 1) ^ ((rcon >> 7) * 0x11BU);
            made += 6;
        }
        Transpose(&w[(4 * r) % kRing], round[r]);
        StoreParts<Full>(kLanes, round[r], keys, count, [r](RijndaelSearchKey& key) { return key.encrypt[r]; });
        // The equivalent inverse cipher: reversed, InvMixColumns on the inner keys. InvMixColumns is AESDEC with a
        // zero key after AESENCLAST with one (the byte substitutions and row shifts cancel), four keys at a time.
        __m512i inverse[4];
        for (std::size_t m = 0; m < 4; ++m) {
            inverse[m] = r == 0 || r == kRounds
                             ? round[r][m]
                             : _mm512_aesdec_epi128(_mm512_aesenclast_epi128(round[r][m], zero), zero);
            // E(0) on the way.
            x[m] = r == 0        ? round[r][m]
                   : r < kRounds ? _mm512_aesenc_epi128(x[m], round[r][m])
                                 : _mm512_aesenclast_epi128(x[m], round[r][m]);
        }
        StoreParts<Full>(kLanes, inverse, keys, count,
                         [r](RijndaelSearchKey& key) { return key.decrypt[kRounds - r]; });
    }
    StoreParts<Full>(kLanes, x, keys, count, [](RijndaelSearchKey& key) { return key.iv; });
    // E(E(0)).
    for (std::size_t m = 0; m < 4; ++m) x[m] = _mm512_xor_si512(x[m], round[0][m]);
    for (std::size_t r = 1; r < kRounds; ++r) {
        for (std::size_t m = 0; m < 4; ++m) x[m] = _mm512_aesenc_epi128(x[m], round[r][m]);
    }
    for (std::size_t m = 0; m < 4; ++m) x[m] = _mm512_aesenclast_epi128(x[m], round[kRounds][m]);
    StoreParts<Full>(kLanes, x, keys, count, [](RijndaelSearchKey& key) { return key.iv_encrypted; });
    SecureWipe(w, sizeof(w));
    SecureWipe(round, sizeof(round));
    SecureWipe(rows, sizeof(rows));
    SecureWipe(x, sizeof(x));
}

bool CpuHasVaes() noexcept {
    __builtin_cpu_init();
    return detail::rijndael_hw::HasVaes512() && detail::rijndael_hw::HasAesNi() &&
           __builtin_cpu_supports("avx512bw") != 0;
}

RijndaelSearchPath WidestPath() noexcept {
    return CpuHasVaes() ? RijndaelSearchPath::kVaes512 : RijndaelSearchPath::kAesNi;
}

std::atomic<RijndaelSearchPath>& ActivePath() noexcept {
    static std::atomic<RijndaelSearchPath> path{WidestPath()};
    return path;
}

}  // namespace

bool RijndaelSearchAvailable() noexcept { return detail::rijndael_hw::HasAesNi(); }

bool RijndaelSearchPathAvailable(RijndaelSearchPath path) noexcept {
    return path == RijndaelSearchPath::kVaes512 ? CpuHasVaes() : RijndaelSearchAvailable();
}

bool ForceRijndaelSearchPath(RijndaelSearchPath path) noexcept {
    if (!RijndaelSearchPathAvailable(path)) return false;
    ActivePath().store(path, std::memory_order_relaxed);
    return true;
}

void ResetRijndaelSearchPath() noexcept { ActivePath().store(WidestPath(), std::memory_order_relaxed); }

VORREL_TARGET_AES void RijndaelSearchSetKey(const uint8_t* digest, RijndaelSearchKey& key) noexcept {
    RijndaelSearchSetKeys(&digest, 1, &key);
}

VORREL_TARGET_AES void RijndaelSearchSetKeys(const uint8_t* const* digests, std::size_t count,
                                             RijndaelSearchKey* keys) noexcept {
    count = std::min(count, kRijndaelSearchLanes);
    if (count == 0) return;
    // Lanes without a candidate repeat the first and are not stored.
    const uint8_t* lanes[kRijndaelSearchLanes];
    for (std::size_t i = 0; i < kRijndaelSearchLanes; ++i) lanes[i] = i < count ? digests[i] : digests[0];
    if (ActivePath().load(std::memory_order_relaxed) == RijndaelSearchPath::kVaes512) {
        if (count == kRijndaelSearchLanes) {
            SetKeysVaes<true>(lanes, keys, count);
        } else {
            SetKeysVaes<false>(lanes, keys, count);
        }
    } else {
        SetKeysSideBySide(lanes, keys, count);
    }
}

VORREL_TARGET_AES void RijndaelSearchVerifiers(const RijndaelSearchKey* keys, std::size_t count,
                                               const uint8_t* verifier, uint8_t mode, uint8_t (*plains)[16]) noexcept {
    count = std::min(count, kRijndaelSearchLanes);
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(verifier));
    if (mode != 0) {
        for (std::size_t lane = 0; lane < count; ++lane) {
            const __m128i p =
                _mm_xor_si128(c, _mm_load_si128(reinterpret_cast<const __m128i*>(keys[lane].iv_encrypted)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(plains[lane]), p);
        }
        return;
    }
    __m128i x[kRijndaelSearchLanes];
    for (std::size_t lane = 0; lane < count; ++lane)
        x[lane] = _mm_xor_si128(c, _mm_load_si128(reinterpret_cast<const __m128i*>(keys[lane].decrypt[0])));
    for (std::size_t r = 1; r < kRounds; ++r) {
        for (std::size_t lane = 0; lane < count; ++lane)
            x[lane] =
                _mm_aesdec_si128(x[lane], _mm_load_si128(reinterpret_cast<const __m128i*>(keys[lane].decrypt[r])));
    }
    for (std::size_t lane = 0; lane < count; ++lane) {
        x[lane] = _mm_aesdeclast_si128(x[lane],
                                       _mm_load_si128(reinterpret_cast<const __m128i*>(keys[lane].decrypt[kRounds])));
        const __m128i p = _mm_xor_si128(x[lane], _mm_load_si128(reinterpret_cast<const __m128i*>(keys[lane].iv)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(plains[lane]), p);
    }
}

VORREL_TARGET_AES void RijndaelSearchVerifier(const RijndaelSearchKey& key, const uint8_t* verifier, uint8_t mode,
                                              uint8_t* plain) noexcept {
    uint8_t plains[1][16];
    RijndaelSearchVerifiers(&key, 1, verifier, mode, plains);
    std::memcpy(plain, plains[0], 16);
    SecureWipe(plains, sizeof(plains));
}

#else

bool RijndaelSearchAvailable() noexcept { return false; }
bool RijndaelSearchPathAvailable(RijndaelSearchPath) noexcept { return false; }
bool ForceRijndaelSearchPath(RijndaelSearchPath) noexcept { return false; }
void ResetRijndaelSearchPath() noexcept {}
void RijndaelSearchSetKey(const uint8_t*, RijndaelSearchKey&) noexcept {}
void RijndaelSearchSetKeys(const uint8_t* const*, std::size_t, RijndaelSearchKey*) noexcept {}
void RijndaelSearchVerifier(const RijndaelSearchKey&, const uint8_t*, uint8_t, uint8_t* plain) noexcept {
    std::memset(plain, 0, 16);
}
void RijndaelSearchVerifiers(const RijndaelSearchKey*, std::size_t count, const uint8_t*, uint8_t,
                             uint8_t (*plains)[16]) noexcept {
    std::memset(plains, 0, std::min(count, kRijndaelSearchLanes) * 16);
}

#endif

}  // namespace vorrel
