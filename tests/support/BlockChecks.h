// Edge-case checks that every block cipher shares: refused key sizes, junk past the key, unkeyed calls.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "framework/BlockCipher.h"

namespace vorrel::test {

/// Keys with good_size, then Init with each refused size: "Invalid key size" (plain Exception), unkeyed after.
void ExpectRefusedSizes(TCF_blockcipher& cipher, int32_t good_size, std::initializer_list<int32_t> sizes);

/// A reference vector whose key bytes are followed in the buffer by 0xFF junk up to the cipher's maximum:
/// the junk must not change the answer.
struct PaddedKeyCase {
    int32_t bits;
    std::string key_bytes;  // hex: the Size div 8 bytes that count
    std::string pt, ct;     // hex
};
void ExpectJunkPastTheKeyIgnored(TCF_blockcipher& cipher, std::initializer_list<PaddedKeyCase> cases);

/// EncryptBlock and DecryptBlock raise ECF_blockcipher "Cipher not initialized" and leave out untouched.
void ExpectUnkeyedBlocksRefused(TCF_blockcipher& cipher);

/// InitFromPassphrase (no vector) leaves e_zero_hex, a reference E(zero block), in InitVector and ChainBlock;
/// a given vector is copied; Wipe leaves 0xFF buffers and an instance that refuses blocks.
void ExpectVectorRuleAndWipe(TCF_blockcipher& cipher, std::string_view passphrase, const std::string& e_zero_hex);

}  // namespace vorrel::test
