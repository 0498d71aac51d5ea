// Twofish key schedule and block functions as Schneier et al. published them, with full keying.
#include "ciphers/Twofish.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "ciphers/TwofishTables.h"
#include "framework/AlgorithmIds.h"
#include "framework/Helpers.h"
#include "framework/Lanes.h"
#include "framework/Registry.h"

namespace vorrel {

namespace {

// Entry 49 of each key size of the submission's chained table test ecb_tbl.txt.
constexpr TCF_knownanswer kKnownAnswers[] = {
    {128, "bca724a54533c6987e14aa827952f921", "6b459286f3ffd28d49f15b1581b08e42", "5d9d4eeffa9151575524f115815a12e0"},
    {192, "fb66522c332fcc4c042abe32fa9e902fdea4f3da75ec7a8e", "f0ab73301125fa21ef70be5385fb76b6",
     "e75449212beef9f4a390bd860a640941"},
    {256, "248a7f3528b168acfdd1386e3f51e30c2e2158bc3e5fc714c1eeeca0ea696d48", "431058f4dbc7f734da4f02f04cc4f459",
     "37fe26ff1cf66175f5ddf4c33b97a205"},
};

}  // namespace

constinit const TCF_cipherclass TCF_twofish::Class =
    CipherClassOf<TCF_twofish>(idTwofish, "Twofish", 256, 128, kKnownAnswers);

namespace {

using QTable = std::array<uint8_t, 256>;

// Column j of the MDS matrix times the last q of byte position j; written once, read-only afterwards.
std::array<std::array<uint32_t, 256>, 4> mds_tables{};
std::once_flag mds_tables_once;
std::atomic<int32_t> mds_tables_builds{0};

void BuildMdsTables() noexcept {
    for (std::size_t j = 0; j < 4; ++j)
        for (std::size_t x = 0; x < 256; ++x) mds_tables[j][x] = detail::TwofishMdsColumn(j, x);
    mds_tables_builds.fetch_add(1);
}

// The h stage keyed by list word m on byte position j; the last q sits in mds_tables.
uint8_t Stage(std::size_t m, std::size_t j, uint8_t y, uint32_t list_word) noexcept {
    const QTable& q = detail::kStageUsesQ1[m][j] ? detail::Q1 : detail::Q0;
    return static_cast<uint8_t>(q[y] ^ (list_word >> (8 * j)));
}

uint32_t HTerm(std::size_t j, uint8_t y, const uint32_t* list, std::size_t k) noexcept {
    for (std::size_t m = k; m-- > 0;) y = Stage(m, j, y, list[m]);
    return mds_tables[j][y];
}

uint32_t H(uint32_t x, const uint32_t* list, std::size_t k) noexcept {
    return HTerm(0, Byte0(x), list, k) ^ HTerm(1, Byte1(x), list, k) ^ HTerm(2, Byte2(x), list, k) ^
           HTerm(3, Byte3(x), list, k);
}

}  // namespace

TCF_twofish::TCF_twofish(TComponent* owner) : TCF_blockcipher(owner, Class) {
    std::call_once(mds_tables_once, BuildMdsTables);
}

int32_t TCF_twofish::MdsTablesBuildCount() noexcept { return mds_tables_builds.load(); }

void TCF_twofish::Init(const uint8_t* key, int32_t size, const uint8_t* init_vector) {
    TCF_blockcipher::Init(key, size, init_vector);
    // Zero padding to the next of 128, 192 and 256 bits, chosen by the full Size (132 bits key as 192).
    const std::size_t k = size <= 128 ? 2 : size <= 192 ? 3 : 4;
    uint8_t buffer[32] = {};
    std::copy_n(key, static_cast<std::size_t>(size / 8), buffer);

    uint32_t even[4] = {}, odd[4] = {}, s[4] = {};
    for (std::size_t i = 0; i < k; ++i) {
        even[i] = LoadLE32(buffer + 8 * i);
        odd[i] = LoadLE32(buffer + 8 * i + 4);
        s[k - 1 - i] = detail::TwofishRsEncode(even[i], odd[i]);  // S = (S(k-1), ..., S0)
    }
    for (uint32_t i = 0; i < 20; ++i) {
        const uint32_t a = H(i * 0x02020202U, even, k);
        const uint32_t b = RotateLeft32(H(i * 0x02020202U + 0x01010101U, odd, k), 8);
        SubKeys[2 * std::size_t{i}] = a + b;
        SubKeys[2 * std::size_t{i} + 1] = RotateLeft32(a + 2 * b, 9);
    }

    uint8_t work[256];
    for (std::size_t j = 0; j < 4; ++j) {
        for (std::size_t x = 0; x < 256; ++x) work[x] = static_cast<uint8_t>(x);
        for (std::size_t m = k; m-- > 0;)
            for (uint8_t& y : work) y = Stage(m, j, y, s[m]);
        uint32_t* table = KeySBoxes.Data() + (j / 2) * 512 + j % 2;
        for (std::size_t x = 0; x < 256; ++x) table[2 * x] = mds_tables[j][work[x]];
    }

    SecureWipe(buffer, sizeof(buffer));
    SecureWipe(even, sizeof(even));
    SecureWipe(odd, sizeof(odd));
    SecureWipe(s, sizeof(s));
    SecureWipe(work, sizeof(work));
    ApplyVectorRule(init_vector);
}

void TCF_twofish::Wipe() noexcept {
    KeySBoxes.Fill(0xFF);
    SubKeys.Fill(0xFF);
    TCF_blockcipher::Wipe();  // the process-wide MDS tables hold no key material and stay
}

// In WebAssembly from the bytes in memory: a rotation by 8 bits takes them in the order 3, 0, 1, 2.
template <typename Lanes>
uint32_t TCF_twofish::G(const Lanes& words, std::size_t j, bool rotated) const noexcept {
#if defined(__EMSCRIPTEN__)
    const uint32_t* s = KeySBoxes.Data();
    const std::size_t b0 = words.Byte(j, rotated ? 3 : 0), b1 = words.Byte(j, rotated ? 0 : 1);
    const std::size_t b2 = words.Byte(j, rotated ? 1 : 2), b3 = words.Byte(j, rotated ? 2 : 3);
    return s[2 * b0] ^ s[2 * b1 + 1] ^ s[512 + 2 * b2] ^ s[513 + 2 * b3];
#else
    return G(rotated ? RotateLeft32(words[j], 8) : words[j]);
#endif
}

// Two rounds per pass with the halves' roles exchanged, so no words move between rounds.
template <std::size_t N>
void TCF_twofish::EncryptLanes(const uint8_t* in, uint8_t* out) const noexcept {
    LaneValues<uint32_t, N> r0, r1, r2, r3;
    for (std::size_t j = 0; j < N; ++j) {
        r0.Set(j, LoadLE32(in + 16 * j) ^ SubKeys[0]);
        r1.Set(j, LoadLE32(in + 16 * j + 4) ^ SubKeys[1]);
        r2.Set(j, LoadLE32(in + 16 * j + 8) ^ SubKeys[2]);
        r3.Set(j, LoadLE32(in + 16 * j + 12) ^ SubKeys[3]);
    }
    const uint32_t* k = SubKeys.Data() + 8;
    for (int pass = 0; pass < 8; ++pass, k += 4) {
        for (std::size_t j = 0; j < N; ++j) {
            const uint32_t t0 = G(r0, j, false), t1 = G(r1, j, true);
            r2.Set(j, RotateRight32(r2[j] ^ (t0 + t1 + k[0]), 1));
            r3.Set(j, RotateLeft32(r3[j], 1) ^ (t0 + 2 * t1 + k[1]));
        }
        for (std::size_t j = 0; j < N; ++j) {
            const uint32_t t0 = G(r2, j, false), t1 = G(r3, j, true);
            r0.Set(j, RotateRight32(r0[j] ^ (t0 + t1 + k[2]), 1));
            r1.Set(j, RotateLeft32(r1[j], 1) ^ (t0 + 2 * t1 + k[3]));
        }
    }
    for (std::size_t j = 0; j < N; ++j) {
        StoreLE32(out + 16 * j, r2[j] ^ SubKeys[4]);
        StoreLE32(out + 16 * j + 4, r3[j] ^ SubKeys[5]);
        StoreLE32(out + 16 * j + 8, r0[j] ^ SubKeys[6]);
        StoreLE32(out + 16 * j + 12, r1[j] ^ SubKeys[7]);
    }
}

template <std::size_t N>
void TCF_twofish::DecryptLanes(const uint8_t* in, uint8_t* out) const noexcept {
    LaneValues<uint32_t, N> r0, r1, r2, r3;
    for (std::size_t j = 0; j < N; ++j) {
        r2.Set(j, LoadLE32(in + 16 * j) ^ SubKeys[4]);
        r3.Set(j, LoadLE32(in + 16 * j + 4) ^ SubKeys[5]);
        r0.Set(j, LoadLE32(in + 16 * j + 8) ^ SubKeys[6]);
        r1.Set(j, LoadLE32(in + 16 * j + 12) ^ SubKeys[7]);
    }
    const uint32_t* k = SubKeys.Data() + 36;
    for (int pass = 0; pass < 8; ++pass, k -= 4) {
        for (std::size_t j = 0; j < N; ++j) {
            const uint32_t t0 = G(r2, j, false), t1 = G(r3, j, true);
            r0.Set(j, RotateLeft32(r0[j], 1) ^ (t0 + t1 + k[2]));
            r1.Set(j, RotateRight32(r1[j] ^ (t0 + 2 * t1 + k[3]), 1));
        }
        for (std::size_t j = 0; j < N; ++j) {
            const uint32_t t0 = G(r0, j, false), t1 = G(r1, j, true);
            r2.Set(j, RotateLeft32(r2[j], 1) ^ (t0 + t1 + k[0]));
            r3.Set(j, RotateRight32(r3[j] ^ (t0 + 2 * t1 + k[1]), 1));
        }
    }
    for (std::size_t j = 0; j < N; ++j) {
        StoreLE32(out + 16 * j, r0[j] ^ SubKeys[0]);
        StoreLE32(out + 16 * j + 4, r1[j] ^ SubKeys[1]);
        StoreLE32(out + 16 * j + 8, r2[j] ^ SubKeys[2]);
        StoreLE32(out + 16 * j + 12, r3[j] ^ SubKeys[3]);
    }
}

void TCF_twofish::EncryptBlock(const uint8_t* in, uint8_t* out) {
    RequireInitialized();
    EncryptLanes<1>(in, out);
}

void TCF_twofish::DecryptBlock(const uint8_t* in, uint8_t* out) {
    RequireInitialized();
    DecryptLanes<1>(in, out);
}

// Three blocks at a time fill the gaps of one block's dependent lookups; in WebAssembly, where the words
// go through memory, four do.
#if defined(__EMSCRIPTEN__)
constexpr std::size_t kTwofishLanes = 4;
#else
constexpr std::size_t kTwofishLanes = 3;
#endif

void TCF_twofish::EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    RunInLanes<kTwofishLanes, 16>(in, out, blocks,
                                  [this](auto n, const uint8_t* i, uint8_t* o) { EncryptLanes<n()>(i, o); });
}

void TCF_twofish::DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t blocks) {
    RequireInitialized();
    RunInLanes<kTwofishLanes, 16>(in, out, blocks,
                                  [this](auto n, const uint8_t* i, uint8_t* o) { DecryptLanes<n()>(i, o); });
}

}  // namespace vorrel
