// Base64 with the RFC 4648 alphabet, no line breaks, and the decoding rules stored text relies on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorrel {

/// Writes ((size + 2) / 3) * 4 characters to output and returns that count.
int32_t EncodeBase64(const uint8_t* input, char* output, int32_t size) noexcept;
/// Decodes the first (size / 4) * 4 characters into at most (size / 4) * 3 bytes; returns the count written.
int32_t DecodeBase64(const char* input, uint8_t* output, int32_t size) noexcept;

std::string EncodeBase64Text(std::string_view value);
std::string DecodeBase64Text(std::string_view value);

}  // namespace vorrel
