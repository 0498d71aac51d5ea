// Standard input and output on POSIX: the passphrase line with echo off on a terminal.
#pragma once

#include <string_view>

#include "command/platform/Platform.h"

namespace vorrel {

void WriteStandardOutput(std::string_view text) noexcept;
void WriteStandardError(std::string_view text) noexcept;
[[nodiscard]] bool StandardInputIsTerminal() noexcept;
[[nodiscard]] ReadOutcome ReadPassphraseFromStandardInput(SecureBytes& passphrase);

}  // namespace vorrel
