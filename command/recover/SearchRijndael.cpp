// FIPS-197 key expansion (section 5.2) with SubWord from the AES instructions' key-generation assist, and
// one block each way. The verifier is one 128-bit block: block CFB gives C ^ E(IV), CBC gives D(C) ^ IV.
#include "command/recover/SearchRijndael.h"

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
    SecureWipe(words, sizeof(words));
}

#if VORREL_SEARCH_AES

namespace {

constexpr std::size_t kRounds = 12;  // a 20-byte key is padded to 24 bytes

// RotWord then SubWord of a word held with its first byte lowest; the assist computes both on dword 1.
VORREL_TARGET_AES uint32_t SubRotWord(uint32_t word) noexcept {
    const __m128i x = _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(word)), 0);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_aeskeygenassist_si128(x, 0), 1));
}

}  // namespace

bool RijndaelSearchAvailable() noexcept { return detail::rijndael_hw::HasAesNi(); }

// Each step over every lane before the next step, so independent instructions follow each other.
template <std::size_t Lanes>
VORREL_TARGET_AES inline void SetKeysSideBySide(const uint8_t* const* digests, RijndaelSearchKey* keys) noexcept {
    for (std::size_t lane = 0; lane < Lanes; ++lane) {
        uint32_t* w = keys[lane].words;
        for (std::size_t i = 0; i < 5; ++i) w[i] = LoadLE32(digests[lane] + 4 * i);
        w[5] = 0;  // the zero padding to 24 bytes
    }
    uint32_t rcon = 1;
    for (std::size_t i = 6; i < 52; ++i) {
        for (std::size_t lane = 0; lane < Lanes; ++lane) {
            uint32_t* w = keys[lane].words;
            uint32_t temp = w[i - 1];
            if (i % 6 == 0) temp = SubRotWord(temp) ^ rcon;
            w[i] = w[i - 6] ^ temp;
        }
        if (i % 6 == 0) rcon = (rcon << 1) ^ ((rcon >> 7) * 0x11BU);
    }
    for (std::size_t lane = 0; lane < Lanes; ++lane) {
        RijndaelSearchKey& key = keys[lane];
        for (std::size_t r = 0; r <= kRounds; ++r) {
            const __m128i round_key = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key.words + 4 * r));
            _mm_store_si128(reinterpret_cast<__m128i*>(key.encrypt[r]), round_key);
        }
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
        __m128i x[Lanes];
        for (std::size_t lane = 0; lane < Lanes; ++lane) {
            const __m128i in = pass == 0 ? _mm_setzero_si128()
                                         : _mm_load_si128(reinterpret_cast<const __m128i*>(keys[lane].iv));
            x[lane] = _mm_xor_si128(in, _mm_load_si128(reinterpret_cast<const __m128i*>(keys[lane].encrypt[0])));
        }
        for (std::size_t r = 1; r < kRounds; ++r) {
            for (std::size_t lane = 0; lane < Lanes; ++lane)
                x[lane] = _mm_aesenc_si128(x[lane], _mm_load_si128(reinterpret_cast<const __m128i*>(keys[lane].encrypt[r])));
        }
        for (std::size_t lane = 0; lane < Lanes; ++lane) {
            x[lane] = _mm_aesenclast_si128(
                x[lane], _mm_load_si128(reinterpret_cast<const __m128i*>(keys[lane].encrypt[kRounds])));
            _mm_store_si128(reinterpret_cast<__m128i*>(pass == 0 ? keys[lane].iv : keys[lane].iv_encrypted), x[lane]);
        }
    }
}

VORREL_TARGET_AES void RijndaelSearchSetKey(const uint8_t* digest, RijndaelSearchKey& key) noexcept {
    SetKeysSideBySide<1>(&digest, &key);
}

VORREL_TARGET_AES void RijndaelSearchSetKeys(const uint8_t* const* digests, std::size_t count,
                                             RijndaelSearchKey* keys) noexcept {
    if (count == kRijndaelSearchLanes) return SetKeysSideBySide<kRijndaelSearchLanes>(digests, keys);
    for (std::size_t i = 0; i < count; ++i) SetKeysSideBySide<1>(digests + i, keys + i);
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
