// DecodeBase64 and the text operations on arbitrary text: exact-size buffers (so AddressSanitizer sees any
// overrun), a bit-accumulator reading of the encoding, and text round trips through a registered cipher.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "framework/Base64.h"
#include "framework/Registry.h"

namespace vorrel::fuzz {
namespace {

// Checks the Base64 functions against simple reference versions written here, then checks a
// cipher's text calls on the same input. The first input byte picks the registry entry, the second
// a cipher mode, and the rest is the text. That text is decoded as it stands, encoded and decoded
// back, and finally encrypted and decrypted by two instances keyed alike. Each expectation goes
// through Require, which aborts when it fails.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string ReferenceEncode(std::string_view bytes) {
    std::string text;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : bytes) {
        bits = (bits << 8) | static_cast<uint8_t>(c);
        // For the byte 'a' (0x61) this emits 0x61 >> 2 = 24, 'Y', and leaves two bits; older bits
        // further up the word are cut off by the mask.
        for (count += 8; count >= 6; count -= 6) text += kAlphabet[(bits >> (count - 6)) & 63];
    }
    // The two bits left from 'a' are filled up with zeros to 16, 'Q', and the loop below completes
    // YQ==.
    if (count > 0) text += kAlphabet[(bits << (6 - count)) & 63];
    while (text.size() % 4 != 0) text += '=';
    return text;
}

// Groups of four; "=" is the marker 255, and a character outside the alphabet repeats the value decoded at
// its place in the group before (0 in the first group).
std::vector<uint8_t> ReferenceDecode(std::string_view text) {
    std::vector<uint8_t> bytes;
    // Declared outside the group loop because a character outside the alphabet keeps the value of
    // the previous group, which may be the marker 255.
    unsigned place[4] = {0, 0, 0, 0};
    for (std::size_t g = 0; g + 4 <= text.size(); g += 4) {
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[g + k];
            const auto at = kAlphabet.find(c);
            if (c == '=') {
                place[k] = 255;
            } else if (at != std::string_view::npos) {
                place[k] = static_cast<unsigned>(at);
            }
        }
        bytes.push_back(static_cast<uint8_t>((place[0] << 2) | (place[1] >> 4)));
        // Ends only this group: QQ==QQ== decodes to two bytes.
        if (place[2] == 255) continue;
        bytes.push_back(static_cast<uint8_t>((place[1] << 4) | (place[2] >> 2)));
        if (place[3] == 255) continue;
        bytes.push_back(static_cast<uint8_t>((place[2] << 6) | place[3]));
    }
    return bytes;
}

// The index wraps around the registry's length, so any byte selects an entry; the registry must
// not be empty, or the remainder would divide by zero.
const TCF_cipherinfo& EntryAt(std::size_t index) {
    std::size_t count = 0;
    for (const TCF_cipherinfo* e = CipherRegistryHead(); e != nullptr; e = e->Next) ++count;
    const TCF_cipherinfo* entry = CipherRegistryHead();
    for (index %= count; index > 0; --index) entry = entry->Next;
    return *entry;
}

}  // namespace
}  // namespace vorrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace vorrel;
    using namespace vorrel::fuzz;
    StartUpOnce();
    if (size < 2 || size > (1U << 20)) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
    const auto length = static_cast<int32_t>(text.size());

    const std::size_t bound = (text.size() / 4) * 3;
    const auto decoded = std::make_unique<uint8_t[]>(bound + 1);  // +1 keeps the pointer valid for 0
    const int32_t n = DecodeBase64(text.data(), decoded.get(), length);
    const std::vector<uint8_t> want = ReferenceDecode(text);
    Require(n >= 0 && static_cast<std::size_t>(n) <= bound, "DecodeBase64 stays within (size / 4) * 3");
    Require(std::vector<uint8_t>(decoded.get(), decoded.get() + n) == want, "DecodeBase64 follows the rules");
    const std::string decoded_text = DecodeBase64Text(text);
    Require(std::vector<uint8_t>(decoded_text.begin(), decoded_text.end()) == want, "DecodeBase64Text agrees");

    const std::string encoded = EncodeBase64Text(text);
    Require(encoded == ReferenceEncode(text), "EncodeBase64Text is the RFC 4648 encoding");
    Require(DecodeBase64Text(encoded) == text, "decoding the encoding gives the bytes back");
    const auto raw = std::make_unique<char[]>(encoded.size() + 1);
    Require(EncodeBase64(data + 2, raw.get(), length) == static_cast<int32_t>(encoded.size()), "EncodeBase64 count");

    // Text operations: 8-bit CFB for block ciphers whatever CipherMode holds, Encrypt for RC4.
    const TCF_cipherinfo& entry = EntryAt(data[0]);
    std::unique_ptr<TCF_cipher> first(entry.ClassRef->Create(nullptr));
    std::unique_ptr<TCF_cipher> second(entry.ClassRef->Create(nullptr));
    first->InitFromPassphrase(std::string_view("text"));
    second->InitFromPassphrase(std::string_view("text"));
    if (TCF_blockcipher* block = second->AsBlockCipher()) block->CipherMode = static_cast<TCF_ciphermode>(data[1]);
    const std::string sealed = first->EncryptText(text);
    Require(sealed == second->EncryptText(text), "EncryptText ignores CipherMode");
    first->Reset();
    Require(first->DecryptText(sealed) == text, "DecryptText undoes EncryptText");
    Require(second->DecryptText(text).size() == want.size(), "DecryptText of any text is as long as its decoding");
    return 0;
}
