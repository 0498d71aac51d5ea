#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "format/FileFormat.h"
#include "framework/Helpers.h"
#include "framework/Registry.h"
#include "support/Kat.h"

namespace vorrel::test {

std::vector<uint8_t> Pattern(std::size_t n) {
    std::vector<uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>((i * 167 + (i >> 9)) & 0xFF);
    return bytes;
}

std::vector<uint8_t> EncryptedFile(int32_t id, bool cbc, const std::string& passphrase,
                                   const std::vector<uint8_t>& plain) {
    RegistryFixture registry;
    std::unique_ptr<TCF_cipher> cipher = CreateCipherById(id);
    if (!cipher) {
        ADD_FAILURE() << "no class for Id " << id;
        return {};
    }
    MemoryStream in(plain), out;
    const std::array<uint8_t, 8> half{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    EncryptToFormat(*cipher,
                    std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(passphrase.data()), passphrase.size()),
                    cbc ? uint8_t{0} : uint8_t{2}, half, in, out);
    return out.Bytes();
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string SamplePassphrase() {
    std::ifstream in(std::string(VORREL_SAMPLE_DIR) + "/MANIFEST.txt");
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    const std::vector<uint8_t> bytes = Hex(line.substr(line.rfind(' ') + 1));
    return {bytes.begin(), bytes.end()};
}

std::vector<SampleEntry> SampleManifest() {
    std::ifstream in(std::string(VORREL_SAMPLE_DIR) + "/MANIFEST.txt");
    std::vector<SampleEntry> entries;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        SampleEntry e;
        words >> e.file >> e.option >> e.mode >> e.half_hex >> e.plain;
        entries.push_back(e);
    }
    if (entries.empty()) ADD_FAILURE() << "no samples listed";
    return entries;
}

std::vector<uint8_t> SampleBytes(const std::string& name) {
    std::vector<uint8_t> bytes = ReadFileBytes(std::string(VORREL_SAMPLE_DIR) + "/" + name);
    if (bytes.empty()) ADD_FAILURE() << "missing sample " << name;
    return bytes;
}

std::vector<uint8_t> DecryptFileBody(TCF_cipher& cipher, const std::vector<uint8_t>& file, bool cbc,
                                     const std::string& passphrase) {
    return DecryptFileBody(cipher, file, cbc, [&passphrase](TCF_cipher& c) { c.InitFromPassphrase(passphrase); });
}

std::vector<uint8_t> DecryptFileBody(TCF_cipher& cipher, const std::vector<uint8_t>& file, bool cbc,
                                     const std::function<void(TCF_cipher&)>& key) {
    MemoryStream in(file), out;
    std::array<uint8_t, kVerifierSize> verifier{};
    if (in.Read(verifier.data(), verifier.size()) < 0) ADD_FAILURE() << "read failed";
    key(cipher);
    ApplyModeValue(cipher, cbc ? uint8_t{0} : uint8_t{2});
    cipher.Decrypt(verifier.data(), verifier.data(), static_cast<int32_t>(verifier.size()));
    if (!BytesEqual(verifier.data(), verifier.data() + 8, 8)) ADD_FAILURE() << "verifier halves differ";
    while (cipher.DecryptStream(in, out, kSliceSize) == kSliceSize) {}
    return out.Bytes();
}

}  // namespace vorrel::test
