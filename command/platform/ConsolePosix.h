// Standard input and output on POSIX: the passphrase line with echo off on a terminal.
#pragma once

#include <string_view>

#include "command/platform/Platform.h"

namespace vorrel {

/// The console's text: standard output, or standard error once MoveTextToStandardError was called.
void WriteStandardOutput(std::string_view text) noexcept;
/// 0, or the errno of the write that failed.
[[nodiscard]] int WriteStandardOutputChecked(std::string_view text) noexcept;
/// Standard output is the plaintext's from now on: the console's text goes to standard error.
void MoveTextToStandardError() noexcept;
/// Descriptor 1 was closed when the process started (OpenClosedStandardDescriptors put the null device there).
[[nodiscard]] bool StandardOutputWasClosed() noexcept;
void WriteStandardError(std::string_view text) noexcept;
[[nodiscard]] bool StandardInputIsTerminal() noexcept;
[[nodiscard]] bool StandardErrorIsTerminal() noexcept;
/// Whether the console's text goes to a terminal, its width (TIOCGWINSZ) and whether TERM allows escape codes.
[[nodiscard]] OutputTerminal StandardOutputTerminalInfo() noexcept;
/// Opens the null device on each of descriptors 0, 1 and 2 that is closed, so no file the run opens lands
/// on one and a closed standard input reads as empty; false when that fails.
[[nodiscard]] bool OpenClosedStandardDescriptors() noexcept;
/// One line; on a terminal without echo, with prompt shown again after the run was stopped and continued.
/// Throws EStreamError when the read fails and EPassphraseTooLong past kMaxPassphraseBytes.
[[nodiscard]] ReadOutcome ReadPassphraseFromStandardInput(SecureBytes& passphrase, std::string_view prompt = {});

}  // namespace vorrel
