// Encrypted inputs for command tests, made through the framework's encryption in the file's format.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/Cipher.h"

namespace vorrel::test {

/// Plaintext of n bytes with a fixed, position-dependent pattern.
std::vector<uint8_t> Pattern(std::size_t n);

/// The file the companion tool writes for this option's Id, mode and passphrase.
std::vector<uint8_t> EncryptedFile(int32_t id, bool cbc, const std::string& passphrase,
                                   const std::vector<uint8_t>& plain);

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

/// The samples' passphrase: MANIFEST.txt line 2 in hex.
std::string SamplePassphrase();

struct SampleEntry {
    std::string file, option, mode, half_hex, plain;
};
std::vector<SampleEntry> SampleManifest();

/// The bytes of tests/data/samples/<name>.
std::vector<uint8_t> SampleBytes(const std::string& name);

/// The run's sequence on a keyed-from-passphrase instance over memory: verifier in one 16-byte call, then
/// 32768-byte DecryptStream slices. Fails the test when the verifier halves differ.
std::vector<uint8_t> DecryptFileBody(TCF_cipher& cipher, const std::vector<uint8_t>& file, bool cbc,
                                     const std::string& passphrase);
/// The same with the keying left to `key` (a digest taken on a chosen SHA-1 path, say).
std::vector<uint8_t> DecryptFileBody(TCF_cipher& cipher, const std::vector<uint8_t>& file, bool cbc,
                                     const std::function<void(TCF_cipher&)>& key);

}  // namespace vorrel::test
