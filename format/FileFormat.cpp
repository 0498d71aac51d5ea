#include "format/FileFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "ciphers/RC4.h"
#include "framework/AlgorithmIds.h"
#include "framework/BlockCipher.h"
#include "framework/Helpers.h"
#include "framework/Registry.h"

namespace vorrel {

int64_t ProgressPercent(uint64_t done, uint64_t total) noexcept {
    if (total == 0) return 0;
    // done * 100 as a 128-bit value in two words, then a bitwise long division by total.
    const uint64_t lo_part = (done & 0xFFFFFFFFU) * 100U;
    const uint64_t hi_part = (done >> 32) * 100U + (lo_part >> 32);
    uint64_t high = hi_part >> 32;
    uint64_t low = (hi_part << 32) | (lo_part & 0xFFFFFFFFU);
    uint64_t quotient = 0, remainder = 0;
    for (int bit = 127; bit >= 0; --bit) {
        const uint64_t next = bit >= 64 ? (high >> (bit - 64)) & 1U : (low >> bit) & 1U;
        const bool carry = (remainder >> 63) != 0;
        remainder = (remainder << 1) | next;
        if (carry || remainder >= total) {
            remainder -= total;
            if (bit < 64) quotient |= uint64_t{1} << bit;
        }
    }
    return static_cast<int64_t>(quotient);
}

void ApplyModeValue(TCF_cipher& cipher, uint8_t mode) {
    // Virtual calls, not casts: the search applies a mode value per trial.
    if (auto* block = cipher.AsBlockCipher()) {
        block->CipherMode = static_cast<TCF_ciphermode>(mode);
    } else if (cipher.Id() == idRC4) {
        // the mode value reaches RC4's state; stored files rely on it
        static_cast<TCF_rc4&>(cipher).SetFirstStateEntry(mode);
    }
}

void ReadVerifier(Stream& input, std::array<uint8_t, kVerifierSize>& verifier) {
    if (input.Read(verifier.data(), verifier.size()) < 0) throw EStreamError(kStreamReadError, errno);
}

bool VerifierHalvesAgree(const uint8_t* plain) noexcept {
    uint64_t first, second;
    std::memcpy(&first, plain, 8);
    std::memcpy(&second, plain + 8, 8);
    return first == second;
}

bool BlockVerifierOpens(TCF_blockcipher& cipher, const uint8_t* verifier, uint8_t mode) {
    const uint8_t* iv = cipher.InitVector();
    uint8_t work[kVerifierSize];
    if (cipher.BlockBytes() == 16) {
        if (mode == cmCBC) {
            cipher.DecryptBlock(verifier, work);
            XorBytes(work, iv, kVerifierSize);
        } else {
            cipher.EncryptBlock(iv, work);
            XorBytes(work, verifier, kVerifierSize);
        }
    } else {
        // The two blocks are independent: one call runs them side by side where the cipher can.
        if (mode == cmCBC) {
            cipher.DecryptBlocks(verifier, work, 2);
            XorBytes(work, iv, 8);
            XorBytes(work + 8, verifier, 8);
        } else {
            std::memcpy(work, iv, 8);
            std::memcpy(work + 8, verifier, 8);
            cipher.EncryptBlocks(work, work, 2);
            XorBytes(work, verifier, 16);
        }
    }
    const bool opens = VerifierHalvesAgree(work);
    SecureWipe(work, sizeof(work));
    return opens;
}

bool VerifierOpens(TCF_cipher& cipher, const uint8_t* verifier, uint8_t mode) {
    if (auto* block = cipher.AsBlockCipher()) return BlockVerifierOpens(*block, verifier, mode);
    std::array<uint8_t, kVerifierSize> plain{};
    cipher.Reset();
    ApplyModeValue(cipher, mode);
    // One 16-byte call: RC4's keystream depends on the call sizes.
    cipher.Decrypt(verifier, plain.data(), static_cast<int32_t>(plain.size()));
    const bool opens = VerifierHalvesAgree(plain.data());
    SecureWipe(plain.data(), plain.size());
    return opens;
}

bool TestVerifier(TCF_cipher& cipher, uint8_t mode, std::array<uint8_t, kVerifierSize>& verifier) {
    ApplyModeValue(cipher, mode);
    // In place and in one 16-byte call: RC4's keystream and the chaining state depend on the call sizes.
    cipher.Decrypt(verifier.data(), verifier.data(), static_cast<int32_t>(verifier.size()));
    const bool match = VerifierHalvesAgree(verifier.data());
    SecureWipe(verifier.data(), verifier.size());
    return match;
}

bool KeyAndTestVerifier(TCF_cipher& cipher, std::span<const uint8_t> passphrase, uint8_t mode,
                        std::array<uint8_t, kVerifierSize>& verifier) {
    cipher.InitFromPassphrase(passphrase);
    return TestVerifier(cipher, mode, verifier);
}

bool FreshCipherOpens(int32_t id, std::span<const uint8_t> passphrase, uint8_t mode,
                      const std::array<uint8_t, kVerifierSize>& verifier) {
    std::unique_ptr<TCF_cipher> cipher = CreateCipherById(id);
    if (!cipher) return false;
    std::array<uint8_t, kVerifierSize> block = verifier;
    const bool match = KeyAndTestVerifier(*cipher, passphrase, mode, block);
    cipher->Wipe();
    return match;
}

void WriteVerifier(TCF_cipher& cipher, std::span<const uint8_t> passphrase, uint8_t mode,
                   const std::array<uint8_t, 8>& verifier_half, Stream& out) {
    cipher.InitFromPassphrase(passphrase);
    ApplyModeValue(cipher, mode);
    std::array<uint8_t, kVerifierSize> verifier{};
    std::copy(verifier_half.begin(), verifier_half.end(), verifier.begin());
    std::copy(verifier_half.begin(), verifier_half.end(), verifier.begin() + 8);
    // One 16-byte call: RC4's keystream and the chaining state the body continues depend on it.
    cipher.Encrypt(verifier.data(), verifier.data(), static_cast<int32_t>(verifier.size()));
    const bool written = out.Write(verifier.data(), verifier.size()) == verifier.size();
    SecureWipe(verifier.data(), verifier.size());
    if (!written) throw EStreamError(kStreamWriteError, errno);
}

void EncryptBody(TCF_cipher& cipher, Stream& in, Stream& out) {
    while (cipher.EncryptStream(in, out, kSliceSize) == kSliceSize) {  // a short slice ends the input
    }
}

void EncryptToFormat(TCF_cipher& cipher, std::span<const uint8_t> passphrase, uint8_t mode,
                     const std::array<uint8_t, 8>& verifier_half, Stream& in, Stream& out) {
    WriteVerifier(cipher, passphrase, mode, verifier_half, out);
    EncryptBody(cipher, in, out);
    cipher.Wipe();
}

}  // namespace vorrel
