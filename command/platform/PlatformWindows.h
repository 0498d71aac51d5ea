// The Windows side of the platform layer: console, files, Ctrl-C and the other console events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "command/platform/Platform.h"

namespace vorrel {

/// A path from the command line (the ANSI code page, as argv arrives) for the wide file calls.
[[nodiscard]] std::wstring WidePath(const std::string& path);

/// Writes all n bytes to a file, pipe or console handle; returns the count written.
[[nodiscard]] std::size_t WriteAllTo(void* handle, const void* data, std::size_t n) noexcept;

/// The whole buffer from the system's random generator; throws ERandomError when it has none.
void WindowsRandomBytes(std::span<uint8_t> buffer);

/// The console's text: standard output, or standard error once WindowsMoveTextToStandardError was called.
void WindowsWriteStandardOutput(std::string_view text) noexcept;
/// 0, or an errno value for the write that failed: ENOSPC for a full disk, EPIPE for a closed pipe, else EIO.
[[nodiscard]] int WindowsWriteStandardOutputChecked(std::string_view text) noexcept;
/// Standard output is the plaintext's from now on: the console's text goes to standard error.
void WindowsMoveTextToStandardError() noexcept;
void WindowsWriteStandardError(std::string_view text) noexcept;
/// Standard input is a console (not a pipe, a file or nothing).
[[nodiscard]] bool WindowsStandardInputIsConsole() noexcept;
/// Standard error is a console.
[[nodiscard]] bool WindowsStandardErrorIsConsole() noexcept;
/// Standard output is a console, and its window's width; escape codes are never written to it.
[[nodiscard]] OutputTerminal WindowsStandardOutputTerminal() noexcept;
[[nodiscard]] ReadOutcome WindowsReadPassphrase(SecureBytes& passphrase);

[[nodiscard]] bool WindowsFileExists(const std::string& path);
/// The volume and file index of what the path names, links and junctions followed; false when nothing is there.
[[nodiscard]] bool WindowsFileIdentity(const std::string& path, uint64_t& volume, uint64_t& index);
[[nodiscard]] std::string WindowsWhyNoFile(const std::string& path);
[[nodiscard]] std::unique_ptr<Stream> WindowsOpenInput(const std::string& path);
/// Replaces the target (a link's target) on Commit.
[[nodiscard]] std::unique_ptr<OutputFile> WindowsCreateOutput(const std::string& path);
/// Never replaces: refuses a taken path, and Commit refuses a file that appeared meanwhile.
[[nodiscard]] std::unique_ptr<OutputFile> WindowsCreateNewOutput(const std::string& path);
/// Standard output's handle as a stream written straight through; throws EFCreateError (kStandardOutputName)
/// when it is a file this process reads or there is none.
[[nodiscard]] std::unique_ptr<Stream> WindowsStandardOutputStream();

/// Ctrl-C and Ctrl-Break become SIGINT, closing the console SIGHUP, log-off and shut-down SIGTERM.
void InstallConsoleEventHandler();
/// 0, or the signal number of the first console event.
[[nodiscard]] int CaughtConsoleEvent() noexcept;
/// Waits up to milliseconds for a console event; true when one has arrived.
[[nodiscard]] bool WaitForConsoleEvent(unsigned milliseconds) noexcept;

}  // namespace vorrel
