// Rijndael through AES-NI and VAES intrinsics. Each function carries its own target attribute, so the rest of
// the build stays portable and these run only after the CPU check has passed.
#include "ciphers/RijndaelHardware.h"

#include "framework/SecureMemory.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define VORREL_X86 1
#include <immintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#define VORREL_TARGET_AES
#define VORREL_TARGET_VAES
#else
#include <cpuid.h>
#define VORREL_TARGET_AES __attribute__((target("aes,sse4.1")))
#define VORREL_TARGET_VAES __attribute__((target("aes,sse4.1,avx2,vaes")))
#endif
#endif

namespace vorrel::detail::rijndael_hw {

#if defined(VORREL_X86)
namespace {

struct CpuFeatures {
    bool aes = false;
    bool vaes = false;
};

void Cpuid(unsigned leaf, unsigned sub, unsigned regs[4]) noexcept {
#if defined(_MSC_VER) && !defined(__clang__)
    int r[4];
    __cpuidex(r, static_cast<int>(leaf), static_cast<int>(sub));
    for (int i = 0; i < 4; ++i) regs[i] = static_cast<unsigned>(r[i]);
#else
    __cpuid_count(leaf, sub, regs[0], regs[1], regs[2], regs[3]);
#endif
}

// The OS must save the YMM registers too (OSXSAVE, then XCR0 bits 1 and 2) before VAES may be used.
#if !defined(_MSC_VER) || defined(__clang__)
__attribute__((target("xsave")))
#endif
bool OsSavesYmm() noexcept {
    return (_xgetbv(0) & 6U) == 6U;
}

CpuFeatures Detect() noexcept {
    CpuFeatures f;
    unsigned r[4] = {};
    Cpuid(0, 0, r);
    const unsigned max_leaf = r[0];
    if (max_leaf < 1) return f;
    Cpuid(1, 0, r);
    const bool sse41 = (r[2] & (1U << 19)) != 0;
    f.aes = sse41 && (r[2] & (1U << 25)) != 0;
    const bool osxsave = (r[2] & (1U << 27)) != 0;
    const bool avx = (r[2] & (1U << 28)) != 0;
    if (max_leaf >= 7 && f.aes && osxsave && avx && OsSavesYmm()) {
        Cpuid(7, 0, r);
        const bool avx2 = (r[1] & (1U << 5)) != 0;
        f.vaes = avx2 && (r[2] & (1U << 9)) != 0;
    }
    return f;
}

const CpuFeatures& Features() noexcept {
    static const CpuFeatures features = Detect();
    return features;
}

template <typename T>
VORREL_TARGET_AES inline __m128i Load(const T* p) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
VORREL_TARGET_AES inline void Store(uint8_t* p, __m128i v) noexcept {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Round keys in the order the instructions take them: decryption walks the inverse rows from Nr down.
VORREL_TARGET_AES void LoadKeys(const uint32_t* rows, std::size_t rounds, bool decrypt, __m128i* k) noexcept {
    for (std::size_t r = 0; r <= rounds; ++r) k[r] = Load(rows + 8 * (decrypt ? rounds - r : r));
}

template <std::size_t N, bool Decrypt>
VORREL_TARGET_AES inline void Lanes(const __m128i* k, std::size_t rounds, const uint8_t* in, uint8_t* out) noexcept {
    __m128i b[N];
    for (std::size_t j = 0; j < N; ++j) b[j] = _mm_xor_si128(Load(in + 16 * j), k[0]);
    for (std::size_t r = 1; r < rounds; ++r)
        for (std::size_t j = 0; j < N; ++j) b[j] = Decrypt ? _mm_aesdec_si128(b[j], k[r]) : _mm_aesenc_si128(b[j], k[r]);
    for (std::size_t j = 0; j < N; ++j)
        Store(out + 16 * j, Decrypt ? _mm_aesdeclast_si128(b[j], k[rounds]) : _mm_aesenclast_si128(b[j], k[rounds]));
}

// Eight blocks in flight cover the instruction's latency at its throughput.
template <bool Decrypt>
VORREL_TARGET_AES void RunAesNi(const uint32_t* rows, std::size_t rounds, const uint8_t* in, uint8_t* out,
                                std::size_t blocks) noexcept {
    __m128i k[15];
    LoadKeys(rows, rounds, Decrypt, k);
    std::size_t i = 0;
    for (; i + 8 <= blocks; i += 8) Lanes<8, Decrypt>(k, rounds, in + 16 * i, out + 16 * i);
    for (; i < blocks; ++i) Lanes<1, Decrypt>(k, rounds, in + 16 * i, out + 16 * i);
    SecureWipe(k, sizeof(k));
}

template <std::size_t N, bool Decrypt>
VORREL_TARGET_VAES inline void WideLanes(const __m256i* k, std::size_t rounds, const uint8_t* in,
                                         uint8_t* out) noexcept {
    __m256i b[N];
    for (std::size_t j = 0; j < N; ++j)
        b[j] = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * j)), k[0]);
    for (std::size_t r = 1; r < rounds; ++r)
        for (std::size_t j = 0; j < N; ++j)
            b[j] = Decrypt ? _mm256_aesdec_epi128(b[j], k[r]) : _mm256_aesenc_epi128(b[j], k[r]);
    for (std::size_t j = 0; j < N; ++j)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * j),
                            Decrypt ? _mm256_aesdeclast_epi128(b[j], k[rounds]) : _mm256_aesenclast_epi128(b[j], k[rounds]));
}

// Sixteen blocks in eight 256-bit registers per step, then pairs, then a last single block on AES-NI.
template <bool Decrypt>
VORREL_TARGET_VAES void RunVaes(const uint32_t* rows, std::size_t rounds, const uint8_t* in, uint8_t* out,
                                std::size_t blocks) noexcept {
    __m128i k[15];
    __m256i wide[15];
    LoadKeys(rows, rounds, Decrypt, k);
    for (std::size_t r = 0; r <= rounds; ++r) wide[r] = _mm256_broadcastsi128_si256(k[r]);
    std::size_t i = 0;
    for (; i + 16 <= blocks; i += 16) WideLanes<8, Decrypt>(wide, rounds, in + 16 * i, out + 16 * i);
    for (; i + 2 <= blocks; i += 2) WideLanes<1, Decrypt>(wide, rounds, in + 16 * i, out + 16 * i);
    if (i < blocks) Lanes<1, Decrypt>(k, rounds, in + 16 * i, out + 16 * i);
    SecureWipe(k, sizeof(k));
    SecureWipe(wide, sizeof(wide));
}

}  // namespace

bool HasAesNi() noexcept { return Features().aes; }
bool HasVaes() noexcept { return Features().vaes; }

void EncryptAesNi(const uint32_t* rows, std::size_t rounds, const uint8_t* in, uint8_t* out,
                  std::size_t blocks) noexcept {
    RunAesNi<false>(rows, rounds, in, out, blocks);
}
void DecryptAesNi(const uint32_t* rows, std::size_t rounds, const uint8_t* in, uint8_t* out,
                  std::size_t blocks) noexcept {
    RunAesNi<true>(rows, rounds, in, out, blocks);
}
void EncryptVaes(const uint32_t* rows, std::size_t rounds, const uint8_t* in, uint8_t* out,
                 std::size_t blocks) noexcept {
    RunVaes<false>(rows, rounds, in, out, blocks);
}
void DecryptVaes(const uint32_t* rows, std::size_t rounds, const uint8_t* in, uint8_t* out,
                 std::size_t blocks) noexcept {
    RunVaes<true>(rows, rounds, in, out, blocks);
}

#else  // no AES instructions on this architecture: the table path is the only one

bool HasAesNi() noexcept { return false; }
bool HasVaes() noexcept { return false; }
void EncryptAesNi(const uint32_t*, std::size_t, const uint8_t*, uint8_t*, std::size_t) noexcept {}
void DecryptAesNi(const uint32_t*, std::size_t, const uint8_t*, uint8_t*, std::size_t) noexcept {}
void EncryptVaes(const uint32_t*, std::size_t, const uint8_t*, uint8_t*, std::size_t) noexcept {}
void DecryptVaes(const uint32_t*, std::size_t, const uint8_t*, uint8_t*, std::size_t) noexcept {}

#endif

}  // namespace vorrel::detail::rijndael_hw
