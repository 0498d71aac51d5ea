#include "format/HashLine.h"

namespace vorrel {

namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";

bool KeptInName(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Shown(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == ' ') return "a space";
    if (byte > 0x20 && byte < 0x7F) return std::string("'") + c + "'";
    return std::string("byte 0x") + kHex[byte >> 4] + kHex[byte & 15];
}

}  // namespace

std::string FormatHashLine(const std::array<uint8_t, kVerifierSize>& verifier, std::string_view name) {
    std::string line(kHashLinePrefix);
    for (const uint8_t byte : verifier) {
        line += kHex[byte >> 4];
        line += kHex[byte & 15];
    }
    line += '$';
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (KeptInName(byte)) {
            line += c;
        } else {
            line += '%';
            line += kHexUpper[byte >> 4];
            line += kHexUpper[byte & 15];
        }
    }
    return line;
}

std::string ParseHashLine(std::string_view raw, std::optional<HashLine>& line) {
    line.reset();
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!raw.empty() && space(raw.front())) raw.remove_prefix(1);
    while (!raw.empty() && space(raw.back())) raw.remove_suffix(1);
    if (raw.empty() || raw.front() == '#') return {};
    if (!raw.starts_with("$vorrel$")) return "not a hash line (it starts with $vorrel$1$)";
    if (!raw.starts_with(kHashLinePrefix)) {
        const std::string_view rest = raw.substr(8);
        return "hash line version '" + std::string(rest.substr(0, rest.find('$'))) + "' is not known (1 is)";
    }
    std::string_view at = raw.substr(kHashLinePrefix.size());
    HashLine parsed;
    for (std::size_t i = 0; i < kVerifierSize; ++i) {
        const int high = at.size() > 2 * i ? HexValue(at[2 * i]) : -1;
        const int low = at.size() > 2 * i + 1 ? HexValue(at[2 * i + 1]) : -1;
        if (high < 0 || low < 0) return "the verifier is not 32 hex digits";
        parsed.verifier[i] = static_cast<uint8_t>(high << 4 | low);
    }
    at.remove_prefix(2 * kVerifierSize);
    if (at.empty() || at.front() != '$') return "the verifier is not 32 hex digits followed by $";
    at.remove_prefix(1);
    for (std::size_t i = 0; i < at.size(); ++i) {
        const char c = at[i];
        if (c == '%') {
            const int high = i + 1 < at.size() ? HexValue(at[i + 1]) : -1;
            const int low = i + 2 < at.size() ? HexValue(at[i + 2]) : -1;
            if (high < 0 || low < 0) return "a % in the name is not followed by two hex digits";
            parsed.name += static_cast<char>(high << 4 | low);
            i += 2;
        } else if (KeptInName(static_cast<unsigned char>(c))) {
            parsed.name += c;
        } else {
            return Shown(c) + " in the name, where every byte but A-Z a-z 0-9 - . _ ~ / is written as %XX";
        }
    }
    parsed.text = std::string(raw);
    line = std::move(parsed);
    return {};
}

}  // namespace vorrel
