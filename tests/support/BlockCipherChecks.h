// Checks every block cipher's Init and Wipe contract shares, run on an instance of the cipher under test.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "framework/BlockCipher.h"

namespace vorrel::test {

/// EncryptBlock of one block into a separate buffer, as hex.
std::string EncryptHex(TCF_blockcipher& cipher, const std::vector<uint8_t>& plain);

/// Each size must raise Exception "Invalid key size" on an instance keyed with valid_size, leaving it unkeyed.
void ExpectRefusedSizes(TCF_blockcipher& cipher, const uint8_t* key, int32_t valid_size,
                        std::initializer_list<int32_t> sizes);

/// Wipes a keyed instance: the vector buffers read 0xFF, and EncryptBlock and DecryptBlock raise
/// ECF_blockcipher "Cipher not initialized" without writing their output.
void ExpectWipeUnkeys(TCF_blockcipher& cipher);

}  // namespace vorrel::test
