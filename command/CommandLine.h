// Arguments, the usage text, the option table and the output name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorrel {

struct CipherOption {
    const char* option;
    int32_t id;
};

/// Compared in this order, byte for byte; "/idea" maps to an Id no class carries.
inline constexpr std::array<CipherOption, 17> kCipherOptions = {{
    {"/blowfish", 5}, {"/cast128", 7}, {"/cast256", 15}, {"/des", 23}, {"/gost", 8}, {"/ice", 20},
    {"/mars", 13}, {"/misty1", 11}, {"/rc2", 1}, {"/rc4", 19}, {"/rc5", 3}, {"/rijndael", 9},
    {"/twofish", 6}, {"/ice2", 22}, {"/thinice", 21}, {"/3des", 24}, {"/idea", 12},
}};

inline constexpr const char* kCbcOption = "/cbc";

/// The Id of the option, or 0 for any other text.
[[nodiscard]] int32_t SelectCipherId(std::string_view option) noexcept;

/// file.ext.enc gives file.ext (the extension compared case-insensitively); anything else gives "".
[[nodiscard]] std::string MakeOutputName(const std::string& input);

/// The 22 lines of the usage text, each ending in a line break.
[[nodiscard]] std::string UsageText();

/// vorrel-encrypt's output: file.ext gives file.ext.enc, which MakeOutputName turns back into file.ext.
[[nodiscard]] std::string MakeEncryptedName(const std::string& input);

/// vorrel-encrypt's usage text: its syntax, then the options whose Id has a registered class.
[[nodiscard]] std::string EncryptUsageText();

/// Mode value the run applies: 0 (CBC) for exactly "/cbc", otherwise 2 (block CFB).
[[nodiscard]] uint8_t ModeFromArgument(std::string_view argument) noexcept;

}  // namespace vorrel
