// Arguments, the usage text, the option table and the output name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/AlgorithmIds.h"
#include "framework/BlockCipher.h"

namespace vorrel {

struct CipherOption {
    const char* option;
    int32_t id;
};

/// Compared in this order, byte for byte; "/idea" maps to an Id no class carries.
inline constexpr std::array<CipherOption, 17> kCipherOptions = {{
    {"/blowfish", idBlowfish},
    {"/cast128", idCast128},
    {"/cast256", idCast256},
    {"/des", idDES},
    {"/gost", idGost},
    {"/ice", idIce},
    {"/mars", idMars},
    {"/misty1", idMisty1},
    {"/rc2", idRC2},
    {"/rc4", idRC4},
    {"/rc5", idRC5},
    {"/rijndael", idRijndael},
    {"/twofish", idTwofish},
    {"/ice2", idIce2},
    {"/thinice", idThinIce},
    {"/3des", id3DES},
    {"/idea", idIdea},
}};

inline constexpr const char* kCbcOption = "/cbc";

struct OptionMode {
    std::size_t option;  ///< index into kCipherOptions
    uint8_t mode;        ///< mode value: 2 block CFB, 0 CBC
};

// A named function, not a lambda called in place: cppcheck 2.10 cannot parse the loop of the latter.
constexpr std::array<OptionMode, 2 * kCipherOptions.size()> MakeEveryOptionAndMode() {
    std::array<OptionMode, 2 * kCipherOptions.size()> all{};
    for (std::size_t i = 0; i < kCipherOptions.size(); ++i) {
        all[2 * i] = {i, static_cast<uint8_t>(cmCFBblock)};
        all[2 * i + 1] = {i, static_cast<uint8_t>(cmCBC)};
    }
    return all;
}

/// Every option of the table in its order, each in block CFB and then in CBC: the order in which every tool
/// that tries them all (identification, vorrel-recover, the page) reports them.
inline constexpr std::array<OptionMode, 2 * kCipherOptions.size()> kEveryOptionAndMode = MakeEveryOptionAndMode();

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

/// vorrel's options, all before the file: the original argument list follows them unchanged.
struct DecryptOptions {
    bool force = false;             ///< -f, --force: replace an existing output without asking
    bool quiet = false;             ///< -q, --quiet: no progress
    bool to_stdout = false;         ///< -c, --stdout: the plaintext to standard output, no file written
    bool help = false;              ///< -h, --help
    bool version = false;           ///< -V, --version
    std::vector<std::string> rest;  ///< file.ext.enc /cipher [/cbc]
    std::string error;              ///< a usage error ("unknown option '-x'"); the rest is then empty
};

/// Options are the leading arguments that begin with '-' (short ones may be joined: -fq), up to a "--" or
/// the first other argument.
[[nodiscard]] DecryptOptions ParseDecryptOptions(const std::vector<std::string>& args);

/// vorrel's --help: the usage text, then its options.
[[nodiscard]] std::string DecryptHelpText();

/// "y" or "yes" in any case: the answer that agrees to a question.
[[nodiscard]] bool IsYesAnswer(std::string_view answer) noexcept;

/// Mode value the run applies: 0 (CBC) for exactly "/cbc", otherwise 2 (block CFB).
[[nodiscard]] uint8_t ModeFromArgument(std::string_view argument) noexcept;

}  // namespace vorrel
