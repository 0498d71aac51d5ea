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

namespace {
int registry_users = 0;  // nested fixtures share the outermost one's registry
}  // namespace

RegistryFixture::RegistryFixture() {
    if (registry_users++ == 0) StartUpAlgorithms();
}
RegistryFixture::~RegistryFixture() {
    if (--registry_users == 0) ClearRegistry();
}

std::string PassphraseBytes(const KatRecord& record) {
    const std::string& text = record.Get("passphrase");
    if (text == "(empty)") return {};
    const std::vector<uint8_t> bytes = Hex(text);
    return {bytes.begin(), bytes.end()};
}

std::unique_ptr<TCF_blockcipher> CreateBlockCipher(int32_t id) {
    std::unique_ptr<TCF_cipher> cipher = CreateCipherById(id);
    auto* block = dynamic_cast<TCF_blockcipher*>(cipher.get());
    if (block == nullptr) {
        ADD_FAILURE() << "Id " << id << " creates no block cipher";
        return nullptr;
    }
    return std::unique_ptr<TCF_blockcipher>(static_cast<TCF_blockcipher*>(cipher.release()));
}

void OnNewBlockCipher(int32_t id, const std::function<void(TCF_blockcipher&)>& check) {
    RegistryFixture registry;
    SCOPED_TRACE("Id " + std::to_string(id));
    if (auto cipher = CreateBlockCipher(id)) check(*cipher);
}

void CheckBlockKat(const std::string& name, const std::map<std::string, int32_t>& ids) {
    RegistryFixture registry;
    int checked = 0;
    for (const KatRecord& record : LoadKat(name)) {
        if (!record.Has("ct")) continue;  // other record kinds have their own tests
        SCOPED_TRACE(record.Where(name));
        auto id = ids.find(record.section);
        if (id == ids.end()) {
            ADD_FAILURE() << "unknown section [" << record.section << "]";
            continue;
        }
        auto cipher = CreateBlockCipher(id->second);
        if (!cipher) return;
        const std::vector<uint8_t> key = Hex(record.Get("key"));
        const std::vector<uint8_t> pt = Hex(record.Get("pt"));
        const std::vector<uint8_t> ct = Hex(record.Get("ct"));
        const auto bits = std::stoi(record.Get("bits"));
        ASSERT_EQ(pt.size(), static_cast<std::size_t>(cipher->BlockBytes()));
        ASSERT_EQ(ct.size(), pt.size());
        ASSERT_GE(key.size() * 8, static_cast<std::size_t>(bits / 8 * 8));
        cipher->Init(key.data(), bits, nullptr);

        std::vector<uint8_t> out(pt.size());
        cipher->EncryptBlock(pt.data(), out.data());
        EXPECT_EQ(ToHex(out), ToHex(ct)) << "encrypt";
        cipher->DecryptBlock(ct.data(), out.data());
        EXPECT_EQ(ToHex(out), ToHex(pt)) << "decrypt";

        std::vector<uint8_t> in_place = pt;
        cipher->EncryptBlock(in_place.data(), in_place.data());
        EXPECT_EQ(ToHex(in_place), ToHex(ct)) << "encrypt in place";
        cipher->DecryptBlock(in_place.data(), in_place.data());
        EXPECT_EQ(ToHex(in_place), ToHex(pt)) << "decrypt in place";
        ++checked;
    }
    EXPECT_GT(checked, 0) << name << " has no block vectors";
}

}  // namespace vorrel::test
