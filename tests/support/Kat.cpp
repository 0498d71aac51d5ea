#include "support/Kat.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ciphers/Algorithms.h"

namespace vorrel::test {

const std::string& KatRecord::Get(const std::string& name) const {
    static const std::string empty;
    auto it = fields.find(name);
    if (it == fields.end()) {
        ADD_FAILURE() << "line " << line << " lacks the field " << name;
        return empty;
    }
    return it->second;
}

std::vector<KatRecord> LoadKat(const std::string& name) {
    std::vector<KatRecord> records;
    std::ifstream in(std::string(VORREL_KAT_DIR) + "/" + name);
    if (!in) {
        ADD_FAILURE() << "missing known-answer file " << name;
        return records;
    }
    std::string line, section;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        KatRecord record{section, number, {}};
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            const auto eq = word.find('=');
            if (eq == std::string::npos) {
                ADD_FAILURE() << name << ":" << number << ": field without '='";
                continue;
            }
            record.fields[word.substr(0, eq)] = word.substr(eq + 1);
        }
        records.push_back(std::move(record));
    }
    if (records.empty()) ADD_FAILURE() << name << " holds no records";
    return records;
}

std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    if (text.size() % 2 != 0) {
        ADD_FAILURE() << "odd hex length: " << text;
        return bytes;
    }
    for (std::size_t i = 0; i < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string ToHex(const uint8_t* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 15];
    }
    return text;
}

RegistryFixture::RegistryFixture() { StartUpAlgorithms(); }

std::string PassphraseBytes(const KatRecord& record) {
    const std::string& text = record.Get("passphrase");
    if (text == "(empty)") return {};
    const std::vector<uint8_t> bytes = Hex(text);
    return {bytes.begin(), bytes.end()};
}

std::unique_ptr<TCF_blockcipher> CreateBlockCipher(int32_t id) {
    std::unique_ptr<TCF_cipher> cipher = CreateCipherById(id);
    if (cipher == nullptr || cipher->AsBlockCipher() == nullptr) {
        ADD_FAILURE() << "Id " << id << " creates no block cipher";
        return nullptr;
    }
    return std::unique_ptr<TCF_blockcipher>(cipher.release()->AsBlockCipher());
}

void OnNewBlockCipher(int32_t id, const std::function<void(TCF_blockcipher&)>& check) {
    SCOPED_TRACE("Id " + std::to_string(id));
    if (auto cipher = CreateBlockCipher(id)) check(*cipher);
}

std::vector<KatRecord> LoadKatSection(const std::string& name, const std::string& section) {
    std::vector<KatRecord> records;
    for (KatRecord& record : LoadKat(name)) {
        if (record.section == section && record.Has("ct")) records.push_back(std::move(record));
    }
    if (records.empty()) ADD_FAILURE() << name << " [" << section << "] has no bits/key/pt/ct records";
    return records;
}

}  // namespace vorrel::test
