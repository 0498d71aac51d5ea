// Keying checks every block cipher shares: refused sizes, the vector rule and the unkeyed state after Wipe.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "framework/BlockCipher.h"

namespace vorrel::test {

/// Each size fails Init on a keyed instance with "Invalid key size" and leaves it unkeyed.
void ExpectRefusedSizes(TCF_blockcipher& cipher, std::initializer_list<int32_t> sizes);

/// Init with no vector leaves zero_block_ct (hex) in InitVector and ChainBlock; a given vector is copied.
/// The instance is first keyed with the largest key, so a schedule that keeps state across Init shows.
void ExpectVectorRule(TCF_blockcipher& cipher, const std::string& key, int32_t bits, const std::string& zero_block_ct);

/// After Init and Wipe: unkeyed, buffers 0xFF, block calls and Reset raise "Cipher not initialized".
void ExpectUnkeyedAfterWipe(TCF_blockcipher& cipher);

/// The hex ciphertext of pt under the first bits of key.
std::string EncryptHex(TCF_blockcipher& cipher, const std::string& key, int32_t bits, const std::string& pt);

}  // namespace vorrel::test
