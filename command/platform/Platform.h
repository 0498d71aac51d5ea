// Everything the command needs from the operating system; the run logic sees only this interface.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "format/Messages.h"
#include "framework/Cipher.h"
#include "framework/SecureMemory.h"
#include "framework/Stream.h"

namespace vorrel {

/// A failure on a named file. what() is the fixed text vorrel prints; the path and the reason apart are
/// for the companion tools' messages.
class EFileError : public Exception {
public:
    EFileError(const char* text, const std::string& path, std::string reason)
        : Exception(text + path), path_(path), reason_(std::move(reason)) {}
    [[nodiscard]] const std::string& Path() const noexcept { return path_; }
    [[nodiscard]] const std::string& Reason() const noexcept { return reason_; }
    /// What could not be done to the file: "open", "create", "read", "write".
    [[nodiscard]] virtual const char* Verb() const noexcept = 0;

private:
    std::string path_;
    std::string reason_;
};
/// "Cannot open file %s".
class EFOpenError : public EFileError {
public:
    EFOpenError(const std::string& path, std::string reason) : EFileError(kCannotOpenFile, path, std::move(reason)) {}
    const char* ClassName() const noexcept override { return "EFOpenError"; }
    const char* Verb() const noexcept override { return "open"; }
};
/// "Cannot create file %s".
class EFCreateError : public EFileError {
public:
    EFCreateError(const std::string& path, std::string reason)
        : EFileError(kCannotCreateFile, path, std::move(reason)) {}
    const char* ClassName() const noexcept override { return "EFCreateError"; }
    const char* Verb() const noexcept override { return "create"; }
};

/// Reading the passphrase from standard input failed: "Stream read error" as any stream's.
class EStandardInputError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

/// The operating system's words for an error number ("Permission denied").
[[nodiscard]] std::string SystemReason(int error);

/// "Random source unavailable": the operating system gave no random bytes.
class ERandomError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "ERandomError"; }
};

/// The output under construction: usually a temporary file in the target's folder that Commit puts in place
/// (a character device or a FIFO is written straight into; see CreateOutput). Destroying it uncommitted
/// removes the temporary file and leaves the target as it was.
class OutputFile : public Stream {
public:
    /// Flushes, gives the final mode (and owner), makes it durable and puts it under the target's name.
    virtual void Commit() = 0;
    int64_t Size() const override { return 0; }
};

enum class ReadOutcome { kDone, kInterrupted };

/// What standard output is, for a progress line redrawn in place.
struct OutputTerminal {
    bool terminal = false;  ///< standard output is a terminal (a console)
    int columns = 0;        ///< its width in columns; 0 when unknown
    bool escapes = false;   ///< it takes escape codes: TERM is set and not "dumb"
};

class Platform {
public:
    virtual ~Platform() = default;

    /// Standard output, flushed at once. A failed write is ignored: progress is not worth the run.
    virtual void WriteText(std::string_view text) = 0;
    /// Standard output for results and data that must not be lost silently (the lines of a run's results,
    /// the candidates vorrel-recover --stdout lists), written as they are and kept nowhere: 0, or the error
    /// number (as errno's) of a write that failed (a full disk, a closed pipe). A platform that prints nothing
    /// succeeds.
    [[nodiscard]] virtual int WriteResultText(std::string_view text) {
        WriteText(text);
        return 0;
    }
    /// The modal message box, caption "ERROR", one OK button.
    virtual void ShowMessage(std::string_view text) = 0;
    /// The path names something that exists and is not a directory.
    [[nodiscard]] virtual bool FileExists(const std::string& path) = 0;
    /// Why FileExists says no, in the system's words ("No such file or directory", "Is a directory").
    [[nodiscard]] virtual std::string WhyNoFile(const std::string& path) = 0;
    /// One line from standard input, without echo on a terminal.
    [[nodiscard]] virtual ReadOutcome ReadPassphrase(SecureBytes& passphrase) = 0;
    /// Throws EFOpenError. Reads fill the request unless the input ends; a file that ends before the size it
    /// had at open fails the read (-1), one that grows is read to its end.
    [[nodiscard]] virtual std::unique_ptr<Stream> OpenInput(const std::string& path) = 0;
    /// Replaces (or creates) the file at path, or a link's target, on Commit. Throws EFCreateError, before
    /// anything is written, for a folder, a block device or a socket, a file this process has open as input
    /// (through any name or link), and an existing file the user may not write.
    [[nodiscard]] virtual std::unique_ptr<OutputFile> CreateOutput(const std::string& path) = 0;
    /// 0, or the number of the termination signal (SIGINT, SIGTERM, SIGHUP) that arrived.
    [[nodiscard]] virtual int PendingSignal() = 0;

    // For the encrypting command.
    /// Standard error, for that command's failure report; a failed write is ignored.
    virtual void WriteErrorText(std::string_view text) = 0;
    /// Standard input is a terminal: the passphrase is then asked twice and an empty one confirmed.
    [[nodiscard]] virtual bool StandardInputIsTerminal() = 0;
    /// Fills the buffer from the operating system's random source; throws ERandomError when it has none.
    virtual void RandomBytes(std::span<uint8_t> buffer) = 0;
    /// Like CreateOutput, but never replaces anything: throws EFCreateError when the path exists, and
    /// Commit throws it rather than replace a file that appeared in the meantime.
    [[nodiscard]] virtual std::unique_ptr<OutputFile> CreateNewOutput(const std::string& path) = 0;

    // For progress drawn in place and questions asked only of a person; a platform without a terminal
    // keeps these defaults.
    /// Asked once per run's progress: a window resized during a run keeps the width it had. Once standard
    /// output holds the plaintext (TakeStandardOutput), this is standard error, where WriteText then goes.
    [[nodiscard]] virtual OutputTerminal StandardOutputTerminal() { return {}; }
    [[nodiscard]] virtual bool StandardErrorIsTerminal() { return false; }
    /// A regular file is at the path (through links): one that CreateOutput would replace, not a device
    /// or a FIFO written into.
    [[nodiscard]] virtual bool RegularFileExists(const std::string& path) { return FileExists(path); }

    // For vorrel -c.
    /// Standard output as the plaintext's stream, written straight through (a write that fails gives a short
    /// count with the system's error number: EPIPE when a pipe's reader has gone). From then on WriteText,
    /// the prompt shown again after a stop and the line break after a passphrase typed at a terminal go to
    /// standard error. Throws EFCreateError (path kStandardOutputName) when standard output is a file this
    /// process reads, or was closed when the process started (it is then the null device).
    [[nodiscard]] virtual std::unique_ptr<Stream> TakeStandardOutput() = 0;
};

/// The platform of this build: real console, files, message box and signals.
std::unique_ptr<Platform> CreateSystemPlatform();

}  // namespace vorrel
