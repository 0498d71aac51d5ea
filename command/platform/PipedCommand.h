// A command run with its standard input a pipe from this process, for vorrel-recover --pipe-to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/Cipher.h"
#include "framework/Stream.h"

namespace vorrel {

/// How a piped command ended.
struct CommandEnd {
    int exit_code = -1;   ///< its exit status; -1 when a signal ended it
    int signal = 0;       ///< the signal that ended it, or 0
    uint64_t unread = 0;  ///< bytes it was given and never read
    /// It exited 0 and read everything it was given.
    [[nodiscard]] bool Succeeded() const noexcept { return exit_code == 0 && unread == 0; }
};

/// "Cannot run": the command could not be started (not found, not executable, no process to be had).
class ECommandError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "ECommandError"; }
};

/// The running command; writes go to its standard input. A write returns a short count with errno EPIPE
/// once the command has ended or closed its input, and with EINTR when a termination signal arrived while
/// it waited for the command to read. Destroyed without Finish, it is abandoned and reaped.
class PipedCommand : public Stream {
public:
    std::ptrdiff_t Read(uint8_t*, std::size_t) override { return -1; }
    int64_t Size() const override { return 0; }
    /// Closes its input, waits for it to end and says how it did (and what it left unread).
    [[nodiscard]] virtual CommandEnd Finish() = 0;
    /// Kills the command (SIGKILL) while its input is still open, so that it never sees a clean end of a
    /// plaintext cut short; Finish then reaps it.
    virtual void Abandon() noexcept = 0;
};

}  // namespace vorrel
