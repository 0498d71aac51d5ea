// Known-answer files: one record per line of key=value fields, optional [Section] lines, # comments.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "framework/Registry.h"

namespace vorrel::test {

struct KatRecord {
    std::string section;  // the last [Section] line above it, or empty
    int line = 0;
    std::map<std::string, std::string> fields;

    [[nodiscard]] bool Has(const std::string& name) const { return fields.count(name) != 0; }
    [[nodiscard]] const std::string& Get(const std::string& name) const;  // fails the test if absent
    [[nodiscard]] std::string Where(const std::string& file) const { return file + ":" + std::to_string(line); }
};

/// Reads tests/data/kat/<name>; a missing or empty file fails the calling test.
std::vector<KatRecord> LoadKat(const std::string& name);

std::vector<uint8_t> Hex(const std::string& text);
/// The bytes of a record's passphrase field (hex, or "(empty)").
std::string PassphraseBytes(const KatRecord& record);
std::string ToHex(const uint8_t* data, std::size_t size);
inline std::string ToHex(const std::vector<uint8_t>& v) { return ToHex(v.data(), v.size()); }

/// The bits/key/pt/ct records of one section ("" for records outside any) of a known-answer file.
std::vector<KatRecord> LoadKatSection(const std::string& name, const std::string& section);

/// The registry as it starts itself, whatever an earlier test in this process did to it.
class RegistryFixture {
public:
    RegistryFixture();
};

std::unique_ptr<TCF_blockcipher> CreateBlockCipher(int32_t id);

/// Runs check on a new instance of the block cipher class with this Id, created through the registry.
void OnNewBlockCipher(int32_t id, const std::function<void(TCF_blockcipher&)>& check);

}  // namespace vorrel::test
