// FIPS-197 key expansion (section 5.2) with SubWord from the AES instructions' key-generation assist, and
// one block each way. The verifier is one 128-bit block: block CFB gives C ^ E(IV), CBC gives D(C) ^ IV.
#include "command/recover/SearchRijndael.h"

#include <algorithm>
#include <cstring>

#include "ciphers/RijndaelHardware.h"
#include "framework/Helpers.h"
#include "framework/SecureMemory.h"

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define VORREL_SEARCH_AES 1
#define VORREL_TARGET_AES __attribute__((target("aes,sse4.1")))
#else
#define VORREL_SEARCH_AES 0
#endif

namespace vorrel {

RijndaelSearchKey::~RijndaelSearchKey() {
    SecureWipe(encrypt, sizeof(encrypt));
    SecureWipe(decrypt, sizeof(decrypt));
    SecureWipe(iv, sizeof(iv));
    SecureWipe(iv_encrypted, sizeof(iv_encrypted));
}

#if VORREL_SEARCH_AES

namespace {

constexpr std::size_t kRounds = 12;  // a 20-byte key is padded to 24 bytes

}  // namespace

bool RijndaelSearchAvailable() noexcept { return detail::rijndael_hw::HasAesNi(); }

// Four keys at once, one lane of a vector each: word j of every key sits in w[j]. The assist takes SubWord
// of dwords 1 and 3, so two calls serve the four lanes. The round keys are then transposed out per lane.
VORREL_TARGET_AES void SetFourKeys(const uint8_t* const* digests, RijndaelSearchKey* keys,
                                   std::size_t count) noexcept {
    __m128i w[52];
    for (std::size_t j = 0; j < 5; ++j) {
        w[j] = _mm_set_epi32(static_cast<int>(LoadLE32(digests[3] + 4 * j)),
                             static_cast<int>(LoadLE32(digests[2] + 4 * j)),
                             static_cast<int>(LoadLE32(digests[1] + 4 * j)),
                             static_cast<int>(LoadLE32(digests[0] + 4 * j)));
    }
    w[5] = _mm_setzero_si128();  // the zero padding to 24 bytes
    uint32_t rcon = 1;
    for (std::size_t i = 6; i < 52; ++i) {
        __m128i temp = w[i - 1];
        if (i % 6 == 0) {
            const __m128i low = _mm_aeskeygenassist_si128(_mm_shuffle_epi32(temp, 0x50), 0);   // lanes 0, 1
            const __m128i high = _mm_aeskeygenassist_si128(_mm_shuffle_epi32(temp, 0xFA), 0);  // lanes 2, 3
            temp = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(low), _mm_castsi128_ps(high), 0xDD));
            temp = _mm_xor_si128(temp, _mm_set1_epi32(static_cast<int>(rcon)));
            rcon = (rcon << 1) ^ ((rcon >> 7) * 0x11BU);
        }
        w[i] = _mm_xor_si128(w[i - 6], temp);
    }
    for (std::size_t r = 0; r <= kRounds; ++r) {
        const __m128i ab_low = _mm_unpacklo_epi32(w[4 * r], w[4 * r + 1]);
        const __m128i cd_low = _mm_unpacklo_epi32(w[4 * r + 2], w[4 * r + 3]);
        const __m128i ab_high = _mm_unpackhi_epi32(w[4 * r], w[4 * r + 1]);
        const __m128i cd_high = _mm_unpackhi_epi32(w[4 * r + 2], w[4 * r + 3]);
        const __m128i lanes[4] = {_mm_unpacklo_epi64(ab_low, cd_low), _mm_unpackhi_epi64(ab_low, cd_low),
                                  _mm_unpacklo_epi64(ab_high, cd_high), _mm_unpackhi_epi64(ab_high, cd_high)};
        for (std::size_t lane = 0; lane < count; ++lane)
            _mm_store_si128(reinterpret_cast<__m128i*>(keys[lane].encrypt[r]), lanes[lane]);
    }
    SecureWipe(w, sizeof(w));
    for (std::size_t lane = 0; lane < count; ++lane) {
        RijndaelSearchKey& key = keys[lane];
        // The equivalent inverse cipher's keys: reversed, InvMixColumns on the inner ones.
        std::memcpy(key.decrypt[0], key.encrypt[kRounds], 16);
        for (std::size_t r = 1; r < kRounds; ++r) {
            const __m128i round_key = _mm_load_si128(reinterpret_cast<const __m128i*>(key.encrypt[kRounds - r]));
            _mm_store_si128(reinterpret_cast<__m128i*>(key.decrypt[r]), _mm_aesimc_si128(round_key));
        }
        std::memcpy(key.decrypt[kRounds], key.encrypt[0], 16);
    }
    // E(0), then E(E(0)), round by round across the lanes.
    for (int pass = 0; pass < 2; ++pass) {
        __m128i x[4];
        for (std::size_t lane = 0; lane < count; ++lane) {
            const __m128i in = pass == 0 ? _mm_setzero_si128()
                                         : _mm_load_si128(reinterpret_cast<const __m128i*>(keys[lane].iv));
            x[lane] = _mm_xor_si128(in, _mm_load_si128(reinterpret_cast<const __m128i*>(keys[lane].encrypt[0])));
        }
        for (std::size_t r = 1; r < kRounds; ++r) {
            for (std::size_t lane = 0; lane < count; ++lane)
                x[lane] = _mm_aesenc_si128(x[lane], _mm_load_si128(reinterpret_cast<const __m128i*>(keys[lane].encrypt[r])));
        }
        for (std::size_t lane = 0; lane < count; ++lane) {
            x[lane] = _mm_aesenclast_si128(
                x[lane], _mm_load_si128(reinterpret_cast<const __m128i*>(keys[lane].encrypt[kRounds])));
            _mm_store_si128(reinterpret_cast<__m128i*>(pass == 0 ? keys[lane].iv : keys[lane].iv_encrypted), x[lane]);
        }
    }
}

VORREL_TARGET_AES void RijndaelSearchSetKey(const uint8_t* digest, RijndaelSearchKey& key) noexcept {
    const uint8_t* digests[4] = {digest, digest, digest, digest};
    SetFourKeys(digests, &key, 1);
}

VORREL_TARGET_AES void RijndaelSearchSetKeys(const uint8_t* const* digests, std::size_t count,
                                             RijndaelSearchKey* keys) noexcept {
    count = std::min(count, kRijndaelSearchLanes);
    if (count == 0) return;
    // Lanes without a candidate repeat the first and are not stored.
    const uint8_t* lanes[4] = {digests[0], digests[0], digests[0], digests[0]};
    for (std::size_t i = 1; i < count; ++i) lanes[i] = digests[i];
    SetFourKeys(lanes, keys, count);
}

VORREL_TARGET_AES void RijndaelSearchVerifier(const RijndaelSearchKey& key, const uint8_t* verifier, uint8_t mode,
                                              uint8_t* plain) noexcept {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(verifier));
    __m128i p;
    if (mode == 0) {
        __m128i x = _mm_xor_si128(c, _mm_load_si128(reinterpret_cast<const __m128i*>(key.decrypt[0])));
        for (std::size_t r = 1; r < kRounds; ++r)
            x = _mm_aesdec_si128(x, _mm_load_si128(reinterpret_cast<const __m128i*>(key.decrypt[r])));
        x = _mm_aesdeclast_si128(x, _mm_load_si128(reinterpret_cast<const __m128i*>(key.decrypt[kRounds])));
        p = _mm_xor_si128(x, _mm_load_si128(reinterpret_cast<const __m128i*>(key.iv)));
    } else {
        p = _mm_xor_si128(c, _mm_load_si128(reinterpret_cast<const __m128i*>(key.iv_encrypted)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plain), p);
}

#else

bool RijndaelSearchAvailable() noexcept { return false; }
void RijndaelSearchSetKey(const uint8_t*, RijndaelSearchKey&) noexcept {}
void RijndaelSearchSetKeys(const uint8_t* const*, std::size_t, RijndaelSearchKey*) noexcept {}
void RijndaelSearchVerifier(const RijndaelSearchKey&, const uint8_t*, uint8_t, uint8_t* plain) noexcept {
    std::memset(plain, 0, 16);
}

#endif

}  // namespace vorrel
