// FIPS-197 key expansion (section 5.2) of sixteen keys side by side, SubWord from the AES instructions'
// last round, and one block each way. The verifier is one 128-bit block: block CFB gives C ^ E(IV), CBC gives D(C) ^
// IV.
#include "search/SearchRijndael.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

#include "ciphers/RijndaelHardware.h"
#include "framework/BlockCipher.h"
#include "framework/Helpers.h"
#include "framework/SecureMemory.h"
#include "framework/X86Intrinsics.h"
#include "search/Sha1Lanes.h"

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define VORREL_SEARCH_AES 1
#define VORREL_TARGET_AES __attribute__((target("aes,sse4.1")))
#define VORREL_TARGET_VAES __attribute__((target("aes,sse4.1,avx512f,avx512bw,vaes")))
#define VORREL_TARGET_FUSED __attribute__((target("aes,sse4.1,avx512f,avx512bw,avx512vl,vaes")))
#else
#define VORREL_SEARCH_AES 0
#endif

namespace vorrel {

const char* RijndaelSearchPathName(RijndaelSearchPath path) noexcept {
    return path == RijndaelSearchPath::kVaes512 ? "vaes512" : "aesni";
}

RijndaelSearchBatch::~RijndaelSearchBatch() { Wipe(); }

void RijndaelSearchBatch::Wipe() noexcept {
    SecureWipe(encrypt, sizeof(encrypt));
    SecureWipe(decrypt, sizeof(decrypt));
    SecureWipe(iv, sizeof(iv));
    SecureWipe(iv_encrypted, sizeof(iv_encrypted));
}

void RijndaelSearchKeyDigests(const uint8_t* const* digests, std::size_t count, unsigned tests,
                              RijndaelSearchBatch& batch) noexcept {
    count = std::min(count, kRijndaelSearchLanes);
    if (count == 0) return;
    // Lanes without a candidate repeat the first.
    alignas(64) uint32_t columns[5][kSha1BatchLanes];
    for (std::size_t lane = 0; lane < kRijndaelSearchLanes; ++lane) {
        const uint8_t* digest = digests[lane < count ? lane : 0];
        for (std::size_t i = 0; i < 5; ++i) columns[i][lane] = LoadBE32(digest + 4 * i);
    }
    RijndaelSearchKeyBatch(columns, count, tests, batch);
    SecureWipe(columns, sizeof(columns));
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

// The SHA-1 state words are big-endian in the digest, the key words little-endian: each dword's bytes reversed.
constexpr std::array<uint8_t, 16> kByteSwap = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};

constexpr std::size_t kGroups = kRijndaelSearchLanes / 4;
constexpr std::size_t kWords = 4 * (kRounds + 1);

// Lane 4q + m's 16 bytes in a row of four.
inline uint8_t* Slot(uint8_t (&row)[4][64], std::size_t lane) noexcept { return row[lane % 4] + 16 * (lane / 4); }
inline const uint8_t* Slot(const uint8_t (&row)[4][64], std::size_t lane) noexcept {
    return row[lane % 4] + 16 * (lane / 4);
}

VORREL_TARGET_AES inline __m128i Load(const uint8_t* p) noexcept {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}

// Sixteen keys at once, four vectors of four lanes: word j of lane 4g + k sits in dword k of w[j][g]. The
// groups are independent chains, interleaved so the instructions' latencies overlap.
VORREL_TARGET_AES void KeyBatchAesNi(const uint32_t (*columns)[kSha1BatchLanes], unsigned tests,
                                     RijndaelSearchBatch& batch) noexcept {
    static constexpr std::array<uint8_t, 16> kShuffle = RotSubShuffle();
    const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShuffle.data()));
    const __m128i swap = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kByteSwap.data()));
    __m128i w[kWords][kGroups];
    for (std::size_t j = 0; j < 5; ++j) {
        for (std::size_t g = 0; g < kGroups; ++g)
            w[j][g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&columns[j][4 * g])), swap);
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
            for (std::size_t k = 0; k < 4; ++k)
                _mm_store_si128(reinterpret_cast<__m128i*>(Slot(batch.encrypt[r], 4 * g + k)), lanes[k]);
        }
    }
    SecureWipe(w, sizeof(w));
    if ((tests & kRijndaelSearchCbc) != 0) {
        // The equivalent inverse cipher's keys: reversed, InvMixColumns on the inner ones.
        for (std::size_t lane = 0; lane < kRijndaelSearchLanes; ++lane) {
            std::memcpy(Slot(batch.decrypt[0], lane), Slot(batch.encrypt[kRounds], lane), 16);
            std::memcpy(Slot(batch.decrypt[kRounds], lane), Slot(batch.encrypt[0], lane), 16);
            for (std::size_t r = 1; r < kRounds; ++r)
                _mm_store_si128(reinterpret_cast<__m128i*>(Slot(batch.decrypt[r], lane)),
                                _mm_aesimc_si128(Load(Slot(batch.encrypt[kRounds - r], lane))));
        }
    }
    batch.inverse_rows = (tests & kRijndaelSearchCbc) != 0;
    // E(0), then E(E(0)), round by round across the lanes.
    for (int pass = 0; pass < ((tests & kRijndaelSearchCfb) != 0 ? 2 : 1); ++pass) {
        __m128i x[kRijndaelSearchLanes];
        for (std::size_t lane = 0; lane < kRijndaelSearchLanes; ++lane) {
            const __m128i in = pass == 0 ? _mm_setzero_si128() : Load(Slot(batch.iv, lane));
            x[lane] = _mm_xor_si128(in, Load(Slot(batch.encrypt[0], lane)));
        }
        for (std::size_t r = 1; r < kRounds; ++r) {
            for (std::size_t lane = 0; lane < kRijndaelSearchLanes; ++lane)
                x[lane] = _mm_aesenc_si128(x[lane], Load(Slot(batch.encrypt[r], lane)));
        }
        for (std::size_t lane = 0; lane < kRijndaelSearchLanes; ++lane) {
            x[lane] = _mm_aesenclast_si128(x[lane], Load(Slot(batch.encrypt[kRounds], lane)));
            _mm_store_si128(reinterpret_cast<__m128i*>(Slot(pass == 0 ? batch.iv : batch.iv_encrypted, lane)), x[lane]);
        }
    }
}

// Bit 4q + m of the lanes whose plaintext, part q of row m, has equal halves.
inline uint32_t EqualHalves(const uint8_t (&plain)[4][64], std::size_t count) noexcept {
    uint32_t opens = 0;
    for (std::size_t lane = 0; lane < count; ++lane) {
        uint64_t first, second;
        std::memcpy(&first, Slot(plain, lane), 8);
        std::memcpy(&second, Slot(plain, lane) + 8, 8);
        if (first == second) opens |= 1U << lane;
    }
    return opens;
}

// The plaintexts of the lanes below count, in the rows' layout.
VORREL_TARGET_AES void VerifyAesNi(const RijndaelSearchBatch& batch, std::size_t count, const uint8_t* verifier,
                                   uint8_t mode, uint8_t (&plain)[4][64]) noexcept {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(verifier));
    if (mode != 0) {
        for (std::size_t lane = 0; lane < count; ++lane)
            _mm_store_si128(reinterpret_cast<__m128i*>(Slot(plain, lane)),
                            _mm_xor_si128(c, Load(Slot(batch.iv_encrypted, lane))));
        return;
    }
    __m128i x[kRijndaelSearchLanes];
    for (std::size_t lane = 0; lane < count; ++lane) x[lane] = _mm_xor_si128(c, Load(Slot(batch.decrypt[0], lane)));
    for (std::size_t r = 1; r < kRounds; ++r) {
        for (std::size_t lane = 0; lane < count; ++lane)
            x[lane] = _mm_aesdec_si128(x[lane], Load(Slot(batch.decrypt[r], lane)));
    }
    for (std::size_t lane = 0; lane < count; ++lane) {
        x[lane] = _mm_aesdeclast_si128(x[lane], Load(Slot(batch.decrypt[kRounds], lane)));
        _mm_store_si128(reinterpret_cast<__m128i*>(Slot(plain, lane)),
                        _mm_xor_si128(x[lane], Load(Slot(batch.iv, lane))));
    }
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

VORREL_TARGET_VAES inline __m512i Load512(const uint8_t* p) noexcept { return _mm512_load_si512(p); }
VORREL_TARGET_VAES inline void Store512(uint8_t* p, __m512i v) noexcept { _mm512_store_si512(p, v); }

// The same sixteen keys with one lane per dword of a 512-bit vector, word j of lane 4q + k in dword k of part q:
// the layout of the SHA-1 state columns, so the digest words need no transposing. VAES works per 128-bit part,
// so the shuffle and AESENCLAST act on a part as the 128-bit code does on a group. Each round key is transposed
// into its rows as soon as its four words are there and E(0) takes it at once; only the rows the tests read
// again are stored, 512 bits at a time. The work is cut into steps (one per round key, then one per round of
// E(E(0))), so that it can also run between the rounds of a SHA-1 batch.
// Bit 4q + m where part q of p[m] has equal halves: each part's two halves against each other, bit 2q of the
// compare being part q's answer.
[[gnu::always_inline]] VORREL_TARGET_VAES inline uint32_t EqualHalves(const __m512i* p) noexcept {
    uint32_t opens = 0;
    for (std::size_t m = 0; m < 4; ++m) {
        const __mmask8 equal = _mm512_cmpeq_epi64_mask(p[m], _mm512_shuffle_epi32(p[m], _MM_PERM_BADC));
        for (std::size_t q = 0; q < 4; ++q) opens |= ((static_cast<uint32_t>(equal) >> (2 * q)) & 1U) << (4 * q + m);
    }
    return opens;
}

struct KeySchedule {
    // Word i in w[i % 12]: a word is last read for the round key it is in or for the word six after it, and
    // the steps of six never run more than nine words ahead of the round key being made.
    __m512i w[12];
    __m512i x[4];  // E(0), then E(E(0)), so far
    __m512i shuffle;
    __m512i zero;
    // With a verifier tested on the way (Verify): the verifier in every part, CBC's decryption so far, and the
    // lanes that open it in block CFB and CBC.
    __m512i verifier;
    __m512i y[4];
    uint32_t opens[2];
};

constexpr std::size_t kRing = 12;
// The steps of one batch: a round key each, then a round each of E(E(0)) where block CFB is tested and of the
// verifier's CBC decryption where it is tested on the way.
constexpr int kKeySteps = static_cast<int>(kRounds) + 1;
template <unsigned Tests, bool Verify>
constexpr int kSteps = kKeySteps + ((Tests & kRijndaelSearchCfb) != 0 || (Verify && (Tests & kRijndaelSearchCbc) != 0)
                                        ? kKeySteps
                                        : 0);

// The round constant of the n-th substituted word.
constexpr uint32_t RoundConstant(int n) {
    uint32_t rcon = 1;
    for (int i = 0; i < n; ++i) rcon = (rcon << 1) ^ ((rcon >> 7) * 0x11BU);
    return rcon;
}
// Words there once round key r is made: they come six at a time.
constexpr int WordsBy(int r) {
    int made = 6;
    while (made < 4 * r + 4) made += 6;
    return made;
}

[[gnu::always_inline]] VORREL_TARGET_VAES inline void StartSchedule(const uint32_t (*columns)[kSha1BatchLanes],
                                                                    KeySchedule& k) noexcept {
    static constexpr std::array<uint8_t, 16> kShuffle = RotSubShuffle();
    k.shuffle = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kShuffle.data())));
    k.zero = _mm512_setzero_si512();
    const __m512i swap = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kByteSwap.data())));
    for (std::size_t j = 0; j < 5; ++j) k.w[j] = _mm512_shuffle_epi8(_mm512_loadu_si512(columns[j]), swap);
    k.w[5] = k.zero;  // the zero padding to 24 bytes
}

// Word i from words i - 6 and i - 1.
template <int I>
[[gnu::always_inline]] VORREL_TARGET_VAES inline void MakeWord(KeySchedule& k) noexcept {
    __m512i temp = k.w[(I - 1) % kRing];
    if constexpr (I % 6 == 0) {
        temp = _mm512_aesenclast_epi128(_mm512_shuffle_epi8(temp, k.shuffle),
                                        _mm512_set1_epi32(static_cast<int>(RoundConstant(I / 6 - 1))));
    }
    k.w[I % kRing] = _mm512_xor_si512(k.w[(I - 6) % kRing], temp);
}

template <int... I>
[[gnu::always_inline]] VORREL_TARGET_VAES inline void MakeWords(std::integer_sequence<int, I...>,
                                                                KeySchedule& k) noexcept {
    (MakeWord<I>(k), ...);
}

template <int From, int... I>
constexpr std::integer_sequence<int, (From + I)...> Offset(std::integer_sequence<int, I...>) {
    return {};
}

// Step S of the batch's keying.
// Round r of the verifier's CBC decryption in part m, from the inverse cipher's rows (Inverse) or straight
// from the encryption rows; the last round adds E(0).
template <int R, bool Inverse>
[[gnu::always_inline]] VORREL_TARGET_VAES inline __m512i InverseRound(__m512i y, __m512i verifier,
                                                                      const RijndaelSearchBatch& batch, std::size_t m,
                                                                      __m512i zero) noexcept {
    constexpr int kLast = static_cast<int>(kRounds);
    if constexpr (Inverse) {
        if constexpr (R == 0) return _mm512_xor_si512(verifier, Load512(batch.decrypt[0][m]));
        if constexpr (R > 0 && R < kLast) return _mm512_aesdec_epi128(y, Load512(batch.decrypt[R][m]));
        if constexpr (R == kLast)
            return _mm512_xor_si512(_mm512_aesdeclast_epi128(y, Load512(batch.decrypt[R][m])), Load512(batch.iv[m]));
    } else {
        if constexpr (R == 0) return _mm512_xor_si512(verifier, Load512(batch.encrypt[kLast][m]));
        if constexpr (R > 0 && R < kLast) {
            const __m512i sub = _mm512_aesdeclast_epi128(y, Load512(batch.encrypt[kLast - R][m]));
            return _mm512_aesdec_epi128(_mm512_aesenclast_epi128(sub, zero), zero);
        }
        if constexpr (R == kLast)
            return _mm512_xor_si512(_mm512_aesdeclast_epi128(y, Load512(batch.encrypt[0][m])), Load512(batch.iv[m]));
    }
    return y;
}

// Keep: the inverse cipher's rows are made, for other verifiers than the one tested on the way (Verify). Without
// them the CBC decryption runs the straightforward inverse cipher on the encryption rows, InvMixColumns on the
// state: more AES instructions, which hide in SHA-1's time, and 52 fewer stores, which do not.
template <int S, unsigned Tests, bool Verify, bool Keep = true>
[[gnu::always_inline]] VORREL_TARGET_VAES inline void KeyStep(KeySchedule& k, RijndaelSearchBatch& batch) noexcept {
    constexpr bool kCfb = (Tests & kRijndaelSearchCfb) != 0;
    constexpr bool kCbc = (Tests & kRijndaelSearchCbc) != 0;
    if constexpr (S < kKeySteps) {
        constexpr int r = S;
        constexpr int from = r == 0 ? 6 : WordsBy(r - 1);
        MakeWords(Offset<from>(std::make_integer_sequence<int, WordsBy(r) - from>()), k);
        __m512i round[4];
        Transpose(&k.w[static_cast<std::size_t>(4 * r) % kRing], round);
        for (std::size_t m = 0; m < 4; ++m) {
            if constexpr (kCfb || (kCbc && !Keep)) Store512(batch.encrypt[r][m], round[m]);
            // The equivalent inverse cipher: reversed, InvMixColumns on the inner keys. InvMixColumns is AESDEC
            // with a zero key after AESENCLAST with one (the byte substitutions and row shifts cancel).
            if constexpr (kCbc && Keep) {
                if constexpr (r == 0 || r == kRounds) {
                    Store512(batch.decrypt[kRounds - r][m], round[m]);
                } else {
                    Store512(batch.decrypt[kRounds - r][m],
                             _mm512_aesdec_epi128(_mm512_aesenclast_epi128(round[m], k.zero), k.zero));
                }
            }
            if constexpr (r == 0) {
                k.x[m] = round[m];
            } else if constexpr (r < kRounds) {
                k.x[m] = _mm512_aesenc_epi128(k.x[m], round[m]);
            } else {
                k.x[m] = _mm512_aesenclast_epi128(k.x[m], round[m]);
                Store512(batch.iv[m], k.x[m]);
            }
        }
    } else if constexpr (S < kSteps<Tests, Verify>) {
        // E(E(0)), the keys read back from the rows just stored.
        constexpr int r = S - kKeySteps;
        if constexpr (kCfb) {
            for (std::size_t m = 0; m < 4; ++m) {
                if constexpr (r == 0) {
                    k.x[m] = _mm512_xor_si512(k.x[m], Load512(batch.encrypt[0][m]));
                } else if constexpr (r < kRounds) {
                    k.x[m] = _mm512_aesenc_epi128(k.x[m], Load512(batch.encrypt[r][m]));
                } else {
                    k.x[m] = _mm512_aesenclast_epi128(k.x[m], Load512(batch.encrypt[r][m]));
                    Store512(batch.iv_encrypted[m], k.x[m]);
                }
            }
            if constexpr (Verify && r == kRounds) {
                __m512i p[4];
                for (std::size_t m = 0; m < 4; ++m) p[m] = _mm512_xor_si512(k.verifier, k.x[m]);
                k.opens[0] = EqualHalves(p);
            }
        }
        // The verifier's CBC decryption beside it: D(C) ^ E(0).
        if constexpr (Verify && kCbc) {
            for (std::size_t m = 0; m < 4; ++m) k.y[m] = InverseRound<r, Keep>(k.y[m], k.verifier, batch, m, k.zero);
            if constexpr (r == static_cast<int>(kRounds)) k.opens[1] = EqualHalves(k.y);
        }
    }
}

template <unsigned Tests, int... S>
[[gnu::always_inline]] VORREL_TARGET_VAES inline void KeySteps(std::integer_sequence<int, S...>, KeySchedule& k,
                                                               RijndaelSearchBatch& batch) noexcept {
    (KeyStep<S, Tests, false>(k, batch), ...);
}

template <unsigned Tests>
VORREL_TARGET_VAES void KeyBatchVaes(const uint32_t (*columns)[kSha1BatchLanes], RijndaelSearchBatch& batch) noexcept {
    KeySchedule k;
    StartSchedule(columns, k);
    KeySteps<Tests>(std::make_integer_sequence<int, kSteps<Tests, false>>(), k, batch);
    batch.inverse_rows = true;
}

// Like the batch SHA-1's message words, the key words live in registers and the batch only; what the compiler
// spills of them to the stack is overwritten by the next batch.
// The keying's steps between the rounds of the next batch's SHA-1: AESENC and AESENCLAST run on other units than
// SHA-1's additions, rotations and logic, so most of the keying's time hides in the hash's. A step after every
// third round spreads the at most 26 steps over the 80 rounds.
template <unsigned Tests, bool Verify, bool Keep, typename State, int... T>
[[gnu::always_inline]] VORREL_TARGET_FUSED inline void HashRounds(std::integer_sequence<int, T...>, State& s,
                                                                  KeySchedule& k, RijndaelSearchBatch& batch) noexcept {
    constexpr int kNone = kSteps<Tests, Verify>;
    ((sha1_lanes::Round<T>(s), KeyStep < T % 3 == 2 ? T / 3 : kNone, Tests, Verify, Keep > (k, batch)), ...);
}

template <int Used, unsigned Tests, bool Verify, bool Keep>
VORREL_TARGET_FUSED void HashAndKeyVaes(const Sha1Message* next, std::size_t next_count,
                                        uint32_t (*next_columns)[kSha1BatchLanes],
                                        const uint32_t (*columns)[kSha1BatchLanes], RijndaelSearchBatch& batch,
                                        const uint8_t* verifier, uint32_t* opens) noexcept {
    using sha1_lanes::Row;
    static_assert(kSteps<Tests, Verify> <= 80 / 3);
    Row words[16];
    if constexpr (Used == 3) {
        sha1_lanes::TinyWords(next, next_count, words);
    } else {
        sha1_lanes::BlockWords(next, next_count, words);
    }
    sha1_lanes::State<Row> s;
    sha1_lanes::Start<Used>(words, s);
    KeySchedule k;
    StartSchedule(columns, k);
    if constexpr (Verify) {
        k.verifier = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(verifier)));
        k.opens[0] = k.opens[1] = 0;
    }
    HashRounds<Tests, Verify, Keep>(std::make_integer_sequence<int, 80>(), s, k, batch);
    batch.inverse_rows = Keep;
    if constexpr (Verify) {
        opens[0] = k.opens[0];
        opens[1] = k.opens[1];
    }
    Row state[5];
    sha1_lanes::Finish(s, state);
    for (std::size_t i = 0; i < 5; ++i) _mm512_storeu_si512(next_columns[i], reinterpret_cast<__m512i>(state[i]));
}

template <unsigned Tests, bool Verify, bool Keep>
VORREL_TARGET_FUSED void HashAndKeyUsed(const Sha1Message* next, std::size_t next_count,
                                        uint32_t (*next_columns)[kSha1BatchLanes],
                                        const uint32_t (*columns)[kSha1BatchLanes], RijndaelSearchBatch& batch,
                                        const uint8_t* verifier, uint32_t* opens, int used) noexcept {
    switch (used) {
        case 3:
            HashAndKeyVaes<3, Tests, Verify, Keep>(next, next_count, next_columns, columns, batch, verifier, opens);
            break;
        case 6:
            HashAndKeyVaes<6, Tests, Verify, Keep>(next, next_count, next_columns, columns, batch, verifier, opens);
            break;
        default:
            HashAndKeyVaes<15, Tests, Verify, Keep>(next, next_count, next_columns, columns, batch, verifier, opens);
            break;
    }
}

template <unsigned Tests>
VORREL_TARGET_FUSED void HashAndKeyTests(const Sha1Message* next, std::size_t next_count,
                                         uint32_t (*next_columns)[kSha1BatchLanes],
                                         const uint32_t (*columns)[kSha1BatchLanes], RijndaelSearchBatch& batch,
                                         const uint8_t* verifier, uint32_t* opens, int used, bool keep) noexcept {
    if (verifier == nullptr) {
        HashAndKeyUsed<Tests, false, true>(next, next_count, next_columns, columns, batch, verifier, opens, used);
    } else if (keep) {
        HashAndKeyUsed<Tests, true, true>(next, next_count, next_columns, columns, batch, verifier, opens, used);
    } else {
        HashAndKeyUsed<Tests, true, false>(next, next_count, next_columns, columns, batch, verifier, opens, used);
    }
}

template <int R, bool Inverse>
[[gnu::always_inline]] VORREL_TARGET_VAES inline void InverseRoundParts(const RijndaelSearchBatch& batch,
                                                                        __m512i verifier, __m512i* y,
                                                                        __m512i zero) noexcept {
    for (std::size_t m = 0; m < 4; ++m) y[m] = InverseRound<R, Inverse>(y[m], verifier, batch, m, zero);
}

template <bool Inverse, int... R>
[[gnu::always_inline]] VORREL_TARGET_VAES inline void InverseRounds(std::integer_sequence<int, R...>,
                                                                    const RijndaelSearchBatch& batch, __m512i verifier,
                                                                    __m512i* y) noexcept {
    const __m512i zero = _mm512_setzero_si512();
    (InverseRoundParts<R, Inverse>(batch, verifier, y, zero), ...);
}

// The plaintexts, four lanes per row; block CFB's is C ^ E(E(0)), CBC's D(C) ^ E(0).
VORREL_TARGET_VAES inline void VerifyVaes(const RijndaelSearchBatch& batch, const uint8_t* verifier, uint8_t mode,
                                          __m512i* p) noexcept {
    const __m512i c = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(verifier)));
    if (mode != 0) {
        for (std::size_t m = 0; m < 4; ++m) p[m] = _mm512_xor_si512(c, Load512(batch.iv_encrypted[m]));
        return;
    }
    if (batch.inverse_rows) {
        InverseRounds<true>(std::make_integer_sequence<int, kRounds + 1>(), batch, c, p);
    } else {
        InverseRounds<false>(std::make_integer_sequence<int, kRounds + 1>(), batch, c, p);
    }
}

VORREL_TARGET_VAES uint32_t OpensVaes(const RijndaelSearchBatch& batch, std::size_t count, const uint8_t* verifier,
                                      uint8_t mode) noexcept {
    __m512i p[4];
    VerifyVaes(batch, verifier, mode, p);
    uint32_t opens = 0;
    for (std::size_t m = 0; m < 4; ++m) {
        // Each part's two halves against each other: bit 2q of the compare is part q's answer.
        const __mmask8 equal = _mm512_cmpeq_epi64_mask(p[m], _mm512_shuffle_epi32(p[m], _MM_PERM_BADC));
        for (std::size_t q = 0; q < 4; ++q) opens |= ((static_cast<uint32_t>(equal) >> (2 * q)) & 1U) << (4 * q + m);
    }
    return count >= 32 ? opens : opens & ((1U << count) - 1);
}

VORREL_TARGET_VAES void PlainsVaes(const RijndaelSearchBatch& batch, const uint8_t* verifier, uint8_t mode,
                                   uint8_t (&plain)[4][64]) noexcept {
    __m512i p[4];
    VerifyVaes(batch, verifier, mode, p);
    for (std::size_t m = 0; m < 4; ++m) Store512(plain[m], p[m]);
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

bool Wide() noexcept { return ActivePath().load(std::memory_order_relaxed) == RijndaelSearchPath::kVaes512; }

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

void RijndaelSearchKeyBatch(const uint32_t (*columns)[kSha1BatchLanes], std::size_t count, unsigned tests,
                            RijndaelSearchBatch& batch) noexcept {
    tests &= kRijndaelSearchCfb | kRijndaelSearchCbc;
    if (count == 0) return;
    if (!Wide()) {
        KeyBatchAesNi(columns, tests, batch);
        return;
    }
    switch (tests) {
        case kRijndaelSearchCfb: KeyBatchVaes<kRijndaelSearchCfb>(columns, batch); break;
        case kRijndaelSearchCbc: KeyBatchVaes<kRijndaelSearchCbc>(columns, batch); break;
        default: KeyBatchVaes<kRijndaelSearchCfb | kRijndaelSearchCbc>(columns, batch); break;
    }
}

void RijndaelSearchHashAndKey(const Sha1Message* next, std::size_t next_count,
                              uint32_t (*next_columns)[kSha1BatchLanes], Sha1BatchScratch& scratch,
                              const uint32_t (*columns)[kSha1BatchLanes], std::size_t count, unsigned tests,
                              RijndaelSearchBatch& batch, const uint8_t* verifier, uint32_t* opens) noexcept {
    const bool keep = (tests & kRijndaelSearchOneVerifier) == 0 || verifier == nullptr;
    tests &= kRijndaelSearchCfb | kRijndaelSearchCbc;
    next_count = std::min(next_count, kSha1BatchLanes);
    count = std::min(count, kRijndaelSearchLanes);
    std::size_t longest = 0;
    for (std::size_t lane = 0; lane < next_count; ++lane) longest = std::max(longest, next[lane].size);
    if (count == 0 || next_count == 0 || tests == 0 || !Wide() || Sha1BatchActivePath() != Sha1BatchPath::kAvx512 ||
        longest > kSha1OneBlockBytes) {
        Sha1BatchColumns(next, next_count, next_columns, scratch);
        RijndaelSearchKeyBatch(columns, count, tests, batch);
        if (verifier != nullptr) {
            opens[0] = (tests & kRijndaelSearchCfb) != 0 ? RijndaelSearchOpens(batch, count, verifier, cmCFBblock) : 0;
            opens[1] = (tests & kRijndaelSearchCbc) != 0 ? RijndaelSearchOpens(batch, count, verifier, cmCBC) : 0;
        }
        return;
    }
    const int used = longest < 12 ? 3 : longest < 24 ? 6 : 15;
    switch (tests) {
        case kRijndaelSearchCfb:
            HashAndKeyTests<kRijndaelSearchCfb>(next, next_count, next_columns, columns, batch, verifier, opens, used,
                                                keep);
            break;
        case kRijndaelSearchCbc:
            HashAndKeyTests<kRijndaelSearchCbc>(next, next_count, next_columns, columns, batch, verifier, opens, used,
                                                keep);
            break;
        default:
            HashAndKeyTests<kRijndaelSearchCfb | kRijndaelSearchCbc>(next, next_count, next_columns, columns, batch,
                                                                     verifier, opens, used, keep);
            break;
    }
    if (verifier != nullptr) {
        const uint32_t lanes = count >= 32 ? ~0U : (1U << count) - 1;
        opens[0] &= lanes;
        opens[1] &= lanes;
    }
}

uint32_t RijndaelSearchOpens(const RijndaelSearchBatch& batch, std::size_t count, const uint8_t* verifier,
                             uint8_t mode) noexcept {
    count = std::min(count, kRijndaelSearchLanes);
    if (Wide()) return OpensVaes(batch, count, verifier, mode);
    alignas(64) uint8_t plain[4][64];
    VerifyAesNi(batch, count, verifier, mode, plain);
    const uint32_t opens = EqualHalves(plain, count);
    SecureWipe(plain, sizeof(plain));
    return opens;
}

void RijndaelSearchPlains(const RijndaelSearchBatch& batch, std::size_t count, const uint8_t* verifier, uint8_t mode,
                          uint8_t (*plains)[16]) noexcept {
    count = std::min(count, kRijndaelSearchLanes);
    alignas(64) uint8_t plain[4][64];
    if (Wide()) {
        PlainsVaes(batch, verifier, mode, plain);
    } else {
        VerifyAesNi(batch, count, verifier, mode, plain);
    }
    for (std::size_t lane = 0; lane < count; ++lane) std::memcpy(plains[lane], Slot(plain, lane), 16);
    SecureWipe(plain, sizeof(plain));
}

#else

bool RijndaelSearchAvailable() noexcept { return false; }
bool RijndaelSearchPathAvailable(RijndaelSearchPath) noexcept { return false; }
bool ForceRijndaelSearchPath(RijndaelSearchPath) noexcept { return false; }
void ResetRijndaelSearchPath() noexcept {}
void RijndaelSearchKeyBatch(const uint32_t (*)[kSha1BatchLanes], std::size_t, unsigned, RijndaelSearchBatch&) noexcept {
}
void RijndaelSearchHashAndKey(const Sha1Message* next, std::size_t next_count,
                              uint32_t (*next_columns)[kSha1BatchLanes], Sha1BatchScratch& scratch,
                              const uint32_t (*)[kSha1BatchLanes], std::size_t, unsigned, RijndaelSearchBatch&,
                              const uint8_t* verifier, uint32_t* opens) noexcept {
    Sha1BatchColumns(next, next_count, next_columns, scratch);
    if (verifier != nullptr) opens[0] = opens[1] = 0;
}
uint32_t RijndaelSearchOpens(const RijndaelSearchBatch&, std::size_t, const uint8_t*, uint8_t) noexcept { return 0; }
void RijndaelSearchPlains(const RijndaelSearchBatch&, std::size_t count, const uint8_t*, uint8_t,
                          uint8_t (*plains)[16]) noexcept {
    std::memset(plains, 0, std::min(count, kRijndaelSearchLanes) * 16);
}

#endif

}  // namespace vorrel

namespace vorrel {

namespace {

unsigned TestsFor(std::span<const uint8_t> modes) noexcept {
    unsigned tests = 0;
    for (const uint8_t mode : modes) tests |= mode == cmCBC ? kRijndaelSearchCbc : kRijndaelSearchCfb;
    return tests;
}

class RijndaelKernel final : public SearchKernel {
public:
    [[nodiscard]] std::size_t Lanes() const noexcept override { return kRijndaelSearchLanes; }
    [[nodiscard]] bool TakesDigests() const noexcept override { return false; }
    [[nodiscard]] bool HashesAndKeys() const noexcept override { return true; }

    void Key(const SearchGroup& group, std::size_t first, std::size_t count, std::span<const uint8_t> modes) override {
        RijndaelSearchKeyBatch(group.columns[first / kSha1BatchLanes], count, TestsFor(modes), batch_);
        count_ = count;
        tested_ = nullptr;
    }

    void HashAndKey(const Sha1Message* next, std::size_t next_count, uint32_t (*next_columns)[kSha1BatchLanes],
                    Sha1BatchScratch& scratch, const uint32_t (*columns)[kSha1BatchLanes], std::size_t count,
                    std::span<const uint8_t> modes, const uint8_t* verifier, bool only_verifier) override {
        // With no other file to test, the keys need not serve one.
        const unsigned tests = TestsFor(modes) | (only_verifier ? kRijndaelSearchOneVerifier : 0);
        RijndaelSearchHashAndKey(next, next_count, next_columns, scratch, columns, count, tests, batch_, verifier,
                                 tested_opens_);
        count_ = count;
        tested_ = verifier;
    }

    void Test(const uint8_t* verifier, std::span<const uint8_t> modes, SearchLaneMask* opens) override {
        for (std::size_t m = 0; m < modes.size(); ++m) {
            opens[m].words[0] = verifier == tested_ ? tested_opens_[modes[m] == cmCBC ? 1 : 0]
                                                    : RijndaelSearchOpens(batch_, count_, verifier, modes[m]);
        }
    }

    void Wipe() noexcept override { batch_.Wipe(); }

private:
    RijndaelSearchBatch batch_;
    std::size_t count_ = 0;
    // The verifier HashAndKey tested on the way, and its lanes: block CFB, CBC.
    const uint8_t* tested_ = nullptr;
    uint32_t tested_opens_[2] = {};
};

}  // namespace

std::unique_ptr<SearchKernel> MakeRijndaelSearchKernel() {
    // cppcheck-suppress knownConditionTrueFalse ; false only in builds without the AES instructions' path
    if (!RijndaelSearchAvailable()) return nullptr;
    return std::make_unique<RijndaelKernel>();
}

}  // namespace vorrel
