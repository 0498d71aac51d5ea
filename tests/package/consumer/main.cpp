// Decrypts one file of the format through the installed library:
//   decrypt_file <in.enc> <out> <cipher id> cbc|cfb <passphrase as hex>
#include <array>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <vorrel/ciphers/RC4.h>
#include <vorrel/framework/Helpers.h>
#include <vorrel/framework/Registry.h>

namespace {

// Turns each pair of hex digits into one byte, so "0aff" gives 0x0A and 0xFF. A pair that
// std::stoi cannot read throws, and main turns that into exit code 1.
vorrel::SecureBytes FromHex(const std::string& hex) {
    vorrel::SecureBytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

int Decrypt(const std::string& in_path, const std::string& out_path, int32_t id, bool cbc,
            const vorrel::SecureBytes& passphrase) {
    std::ifstream in_file(in_path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in_file)), std::istreambuf_iterator<char>());
    if (!in_file.is_open() || bytes.size() < 16) {
        std::cerr << "cannot read " << in_path << "\n";
        return 1;
    }

    std::unique_ptr<vorrel::TCF_cipher> cipher = vorrel::CreateCipherById(id);
    if (!cipher) {
        std::cerr << "no cipher has the Id " << id << "\n";
        return 1;
    }
    cipher->InitFromPassphrase(std::span<const uint8_t>(passphrase.data(), passphrase.size()));
    const auto mode = cbc ? vorrel::cmCBC : vorrel::cmCFBblock;
    if (vorrel::TCF_blockcipher* block = cipher->AsBlockCipher()) block->CipherMode = mode;
    if (auto* rc4 = dynamic_cast<vorrel::TCF_rc4*>(cipher.get())) rc4->SetFirstStateEntry(mode);

    // The verifier block is one 16-byte call; the body continues its chaining state.
    std::array<uint8_t, 16> verifier{};
    std::copy(bytes.begin(), bytes.begin() + 16, verifier.begin());
    cipher->Decrypt(verifier.data(), verifier.data(), 16);
    if (!vorrel::BytesEqual(verifier.data(), verifier.data() + 8, 8)) {
        std::cerr << "Incorrect passphrase\n";
        return 4;
    }
    vorrel::MemoryStream body(std::vector<uint8_t>(bytes.begin() + 16, bytes.end()));
    vorrel::MemoryStream plain;
    while (cipher->DecryptStream(body, plain, 32768) == 32768) {}
    cipher->Wipe();

    std::ofstream out_file(out_path, std::ios::binary);
    out_file.write(reinterpret_cast<const char*>(plain.Bytes().data()),
                   static_cast<std::streamsize>(plain.Bytes().size()));
    return out_file.good() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: decrypt_file <in.enc> <out> <cipher id> cbc|cfb <passphrase hex>\n";
        return 2;
    }
    try {
        return Decrypt(argv[1], argv[2], std::stoi(argv[3]), std::string(argv[4]) == "cbc", FromHex(argv[5]));
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
