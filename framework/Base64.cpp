/*
 * Converts between bytes and Base64 text, three bytes to four characters. The pointer functions
 * write into a buffer the caller has sized and return the count written; the text functions size a
 * string, call them and return it. Decoding reports no errors: it works through every complete
 * group of four.
 */
#include "framework/Base64.h"

#include <array>

namespace vorrel {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Both markers lie above 63, so neither can be mistaken for a six-bit value.
constexpr uint8_t kPadMarker = 255;
constexpr uint8_t kOutside = 254;  // not in the alphabet: keeps the value last decoded at its place

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
    std::array<uint8_t, 256> table{};
    for (auto& v : table) v = kOutside;
    for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = i;
    table[static_cast<uint8_t>('=')] = kPadMarker;
    return table;
}
constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

}  // namespace

int32_t EncodeBase64(const uint8_t* input, char* output, int32_t size) noexcept {
    if (size <= 0) return 0;
    int32_t i = 0;
    for (; i + 3 <= size; i += 3) {
        // The bytes 77, 97, 110 make 0x4D616E, which splits into 19, 22, 5, 46 and gives "TWFu".
        const uint32_t v = (uint32_t{input[i]} << 16) | (uint32_t{input[i + 1]} << 8) | input[i + 2];
        *output++ = kAlphabet[(v >> 18) & 63];
        *output++ = kAlphabet[(v >> 12) & 63];
        *output++ = kAlphabet[(v >> 6) & 63];
        *output++ = kAlphabet[v & 63];
    }
    // One or two bytes remain, and the missing low bits become zero: a lone 77 gives 19 and 16, so
    // "TQ==".
    if (size - i == 1) {
        *output++ = kAlphabet[input[i] >> 2];
        *output++ = kAlphabet[(input[i] & 3) << 4];
        *output++ = '=';
        *output++ = '=';
    } else if (size - i == 2) {
        *output++ = kAlphabet[input[i] >> 2];
        *output++ = kAlphabet[((input[i] & 3) << 4) | (input[i + 1] >> 4)];
        *output++ = kAlphabet[(input[i + 1] & 15) << 2];
        *output++ = '=';
    }
    // Rounds up to whole groups: 4 bytes give 8 characters.
    return ((size + 2) / 3) * 4;
}

int32_t DecodeBase64(const char* input, uint8_t* output, int32_t size) noexcept {
    if (size < 4) return 0;
    // A character outside the alphabet takes the value decoded at its place in the group before;
    // in the first group there is none, so it counts as 0.
    std::array<uint8_t, 4> x{0, 0, 0, 0};
    int32_t written = 0;
    // One to three characters after the last whole group are ignored.
    const int32_t groups = size / 4;
    for (int32_t g = 0; g < groups; ++g) {
        for (std::size_t k = 0; k < 4; ++k) {
            const uint8_t v = kDecode[static_cast<uint8_t>(input[4 * g + static_cast<int32_t>(k)])];
            if (v != kOutside) x[k] = v;
        }
        // The cast drops bits above the eighth. For "TQ==" this is 76 | 1 = 77, and the padding
        // test below then ends the group after one byte.
        output[written++] = static_cast<uint8_t>((x[0] << 2) | (x[1] >> 4));
        if (x[2] == kPadMarker) continue;  // a shortened group does not end the decoding
        output[written++] = static_cast<uint8_t>((x[1] << 4) | (x[2] >> 2));
        if (x[3] == kPadMarker) continue;
        output[written++] = static_cast<uint8_t>((x[2] << 6) | x[3]);
    }
    return written;
}

std::string EncodeBase64Text(std::string_view value) {
    std::string result(((value.size() + 2) / 3) * 4, '\0');
    EncodeBase64(reinterpret_cast<const uint8_t*>(value.data()), result.data(), static_cast<int32_t>(value.size()));
    return result;
}

std::string DecodeBase64Text(std::string_view value) {
    // Room for three bytes per group, the most the decoder can write.
    std::string result((value.size() / 4) * 3, '\0');
    const int32_t n =
        DecodeBase64(value.data(), reinterpret_cast<uint8_t*>(result.data()), static_cast<int32_t>(value.size()));
    // Padded groups yield fewer bytes, so cut the string to the real count.
    result.resize(static_cast<std::size_t>(n));
    return result;
}

}  // namespace vorrel
