// The keying contract every block cipher shares, checked on an instance of the class under test: refused sizes,
// bytes past the key, the vector rule, and the unkeyed state before Init and after Wipe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/BlockCipher.h"

namespace vorrel::test {

/// The hex of one block pt (hex) encrypted into a separate buffer under the current key.
std::string EncryptHex(TCF_blockcipher& cipher, const std::string& pt);
/// The same after keying with the first bits of key (hex), no vector.
std::string EncryptHex(TCF_blockcipher& cipher, const std::string& key, int32_t bits, const std::string& pt);

/// Each size, tried on an instance keyed at valid_size (0: MaxKeySize), raises the plain Exception
/// "Invalid key size" and leaves the instance unkeyed; a block cipher's buffers then read 0xFF and its calls
/// are refused as in ExpectUnkeyedCallsRefused.
void ExpectRefusedSizes(TCF_cipher& cipher, const std::vector<int32_t>& sizes, int32_t valid_size = 0);

struct KeyCase {
    int32_t bits;
    std::string key;     // hex; bytes in it past Size div 8 are junk to be ignored
    std::string pt, ct;  // hex, one block
};
/// Keys one instance with each case in turn from a buffer that goes on with 0xFF up to the largest key: the
/// junk must not change the answer. EncryptBlock gives ct, DecryptBlock gives pt back, and for a zero pt the
/// vector rule leaves ct in InitVector.
void ExpectBytesPastTheKeyIgnored(TCF_blockcipher& cipher, const std::vector<KeyCase>& cases);

/// After keying with the largest key, so that state kept across Init shows: Init with key (hex) at bits and no
/// vector leaves e_zero, a reference E(zero block), in InitVector and ChainBlock, and so does
/// InitFromPassphrase(passphrase) where one is given; a given vector is copied and leaves the key schedule
/// alone; Init with no vector again is back at e_zero. Leaves the instance keyed with key at bits.
void ExpectVectorRule(TCF_blockcipher& cipher, const std::string& key, int32_t bits, const std::string& e_zero,
                      std::optional<std::string_view> passphrase = std::nullopt);

/// On an unkeyed instance EncryptBlock and DecryptBlock (into another buffer and in place), Reset, Encrypt and
/// Decrypt raise ECF_blockcipher "Cipher not initialized" and write nothing.
void ExpectUnkeyedCallsRefused(TCF_blockcipher& cipher);

/// Keys with the largest key and wipes: unkeyed, InitVector, ChainBlock and TempBlock 0xFF, every call refused
/// as in ExpectUnkeyedCallsRefused.
void ExpectWipeUnkeys(TCF_blockcipher& cipher);

/// n bytes from a fixed seed, so a failure repeats.
std::vector<uint8_t> RandomBytes(std::size_t n, unsigned seed);

/// CBC or block-CFB decryption as the mode table states it, one EncryptBlock or DecryptBlock at a time;
/// v is the chaining value, left as ChainBlock must be after the call.
std::vector<uint8_t> ModelDecrypt(TCF_blockcipher& single, TCF_ciphermode mode, const std::vector<uint8_t>& in,
                                  std::vector<uint8_t>& v);

/// bulk and single keyed alike: EncryptBlocks and DecryptBlocks around every lane width, and CBC and block-CFB
/// Decrypt across the bulk scratch, in place and not, equal single's one block at a time; after whole blocks
/// ChainBlock and TempBlock hold the last ciphertext block.
void ExpectBulkEqualsSingleBlocks(TCF_blockcipher& bulk, TCF_blockcipher& single);

}  // namespace vorrel::test
