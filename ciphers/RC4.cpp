// RC4 key schedule and keystream; i and j restart at 0 in every call, and stored files rely on it.
#include "ciphers/RC4.h"

#include <cstring>

#include <algorithm>

#include "framework/AlgorithmIds.h"
#include "framework/Helpers.h"
#include "framework/Registry.h"

namespace vorrel {

namespace {

// The 40-bit vector of the Arcfour Internet-Draft (draft-kaukonen-cipher-arcfour-03).
constexpr TCF_knownanswer kKnownAnswers[] = {
    {40, "618a63d2fb", "dcee4cf92c", "f13829c9de"},
};

}  // namespace

constinit const TCF_cipherclass TCF_rc4::Class = CipherClassOf<TCF_rc4>(idRC4, "RC4", 2048, kKnownAnswers);

void TCF_rc4::Init(const uint8_t* key, int32_t size, const uint8_t* /*init_vector*/) {
    if (Initialized()) Wipe();
    TCF_cipher::Init(key, size, nullptr);
    const auto key_len = static_cast<std::size_t>(size / 8);
    if (key_len == 0) {  // 4 bits hold no whole key byte
        Wipe();
        throw Exception(kInvalidKeySize);
    }
    uint8_t k[256];
    for (std::size_t i = 0, at = 0; i < 256; ++i) {  // key[i % key_len] without a division per byte
        State[i] = static_cast<uint8_t>(i);
        k[i] = key[at];
        at = at + 1 == key_len ? 0 : at + 1;
    }
    uint8_t j = 0;
    for (std::size_t i = 0; i < 256; i += 8) {
        for (std::size_t u = i; u < i + 8; ++u) {
            j = static_cast<uint8_t>(j + State[u] + k[u]);
            std::swap(State[u], State[j]);
        }
    }
    SecureWipe(k, sizeof(k));
    std::copy(State.begin(), State.end(), InitialState.begin());
}

void TCF_rc4::Wipe() noexcept {
    InitialState.Fill(0xFF);
    State.Fill(0xFF);
    TCF_cipher::Wipe();
}

void TCF_rc4::Reset() { std::copy(InitialState.begin(), InitialState.end(), State.begin()); }

// The permutation is worked on in a local copy, which the output cannot alias, so the compiler keeps the
// steps apart from the stores; eight keystream bytes meet the input as one word.
void TCF_rc4::Encrypt(const uint8_t* indata, uint8_t* outdata, int32_t size) {
    RequireInitializedCipher();
    if (size <= 0) return;
    uint32_t s[256];  // word entries: no partial-register merges on the byte loads
    std::copy(State.begin(), State.end(), s);
    uint32_t i = 0, j = 0;  // restart per call; stored files rely on it
    auto step = [&]() noexcept {
        i = (i + 1) & 0xFF;
        const uint32_t t = s[i];
        j = (j + t) & 0xFF;
        s[i] = s[j];
        s[j] = t;
        return static_cast<uint8_t>(s[(t + s[i]) & 0xFF]);
    };
    const auto total = static_cast<std::size_t>(size);
    std::size_t n = 0;
    for (; n + 8 <= total; n += 8) {
        uint8_t ks[8];
        for (uint8_t& k : ks) k = step();
        uint64_t x = 0, y = 0;
        std::memcpy(&x, indata + n, 8);
        std::memcpy(&y, ks, 8);
        x ^= y;
        std::memcpy(outdata + n, &x, 8);
    }
    for (; n < total; ++n) outdata[n] = static_cast<uint8_t>(indata[n] ^ step());
    for (std::size_t k = 0; k < 256; ++k) State[k] = static_cast<uint8_t>(s[k]);
    SecureWipe(s, sizeof(s));
}
void TCF_rc4::Decrypt(const uint8_t* indata, uint8_t* outdata, int32_t size) { Encrypt(indata, outdata, size); }

}  // namespace vorrel
