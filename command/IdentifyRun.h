// vorrel-identify's run: which option and mode of the decryption command fit a file's passphrase.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command/platform/Platform.h"

namespace vorrel {

/// Usage text of vorrel-identify, each line ending in a line break.
[[nodiscard]] std::string IdentifyUsageText();

/// The word as a POSIX shell takes it back: as it is when it holds only safe characters, else in single quotes.
[[nodiscard]] std::string ShellQuoted(const std::string& word);

/// "vorrel <input> <option>", plus " /cbc" for mode 0; the input quoted for a POSIX shell when it needs it.
[[nodiscard]] std::string DecryptCommandLine(const std::string& input, const char* option, uint8_t mode);

/// Tries every option of the table in order, each in block CFB and then CBC, against the file's verifier and
/// prints the decryption command of each match. Reads 16 bytes of the input and creates nothing.
[[nodiscard]] int RunIdentifyCommand(const std::vector<std::string>& args, Platform& platform);

}  // namespace vorrel
