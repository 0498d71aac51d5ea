// Standard input and output on Windows: the passphrase line with echo off when standard input is a
// console, raw bytes from a pipe or file otherwise.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "command/platform/PassphraseLine.h"
#include "command/platform/PlatformWindows.h"
#include "format/Messages.h"

namespace vorrel {

namespace {

// Ctrl-C ends a console read before the handler thread has run; this long is waited for it.
constexpr unsigned kConsoleEventGrace = 250;

// Line input without echo for its lifetime; the console's own mode comes back on every way out.
class EchoOff {
public:
    explicit EchoOff(HANDLE console) : console_(console) {
        if (!GetConsoleMode(console_, &saved_)) return;
        // Line input too: in a raw mode left by another program Enter would give a CR without its LF.
        const DWORD quiet = (saved_ | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~DWORD{ENABLE_ECHO_INPUT};
        active_ = SetConsoleMode(console_, quiet) != 0;
    }
    ~EchoOff() {
        if (active_) SetConsoleMode(console_, saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    HANDLE console_;
    DWORD saved_ = 0;
    bool active_ = false;
};

class HandleByteSource final : public ByteSource {
public:
    HandleByteSource(HANDLE handle, bool console) : handle_(handle), console_(console) {}
    int Next() override {
        if (position_ == filled_) {
            if (CaughtConsoleEvent() != 0) return kInterrupted;
            if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) return kEnd;  // no standard input at all
            DWORD got = 0;
            const BOOL ok = ReadFile(handle_, buffer_.Data(), static_cast<DWORD>(buffer_.size()), &got, nullptr);
            const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
            if (ok && got > 0) {
                filled_ = got;
                position_ = 0;
            } else {
                // On a console an empty read is Ctrl-C or Ctrl-Break, whose handler may not have run yet.
                const bool maybe_event = console_ && (ok || error == ERROR_OPERATION_ABORTED);
                if (maybe_event ? WaitForConsoleEvent(kConsoleEventGrace) : CaughtConsoleEvent() != 0) {
                    return kInterrupted;
                }
                // A pipe whose writer has gone has ended.
                if (ok || error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return kEnd;
                return kError;
            }
        }
        return buffer_[position_++];
    }

private:
    HANDLE handle_;
    bool console_;
    WipedArray<uint8_t, 4096> buffer_;  // holds passphrase bytes: wiped when the reader ends
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
};

}  // namespace

std::size_t WriteAllTo(void* handle, const void* data, std::size_t n) noexcept {
    const auto* p = static_cast<const uint8_t*>(data);
    std::size_t done = 0;
    while (done < n) {
        DWORD written = 0;
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(n - done, std::size_t{1} << 30));
        if (!WriteFile(handle, p + done, piece, &written, nullptr) || written == 0) break;
        done += written;
    }
    return done;
}

namespace {

// Where the console's text goes: standard output until the plaintext takes it.
std::atomic<DWORD> g_text_handle{STD_OUTPUT_HANDLE};

}  // namespace

void WindowsWriteStandardOutput(std::string_view text) noexcept {
    // A closed or full output does not stop the run.
    (void)WriteAllTo(GetStdHandle(g_text_handle.load()), text.data(), text.size());
}

int WindowsWriteStandardOutputChecked(std::string_view text) noexcept {
    if (WriteAllTo(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), text.size()) == text.size()) return 0;
    switch (GetLastError()) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA: return EPIPE;
        default: return EIO;
    }
}

void WindowsMoveTextToStandardError() noexcept { g_text_handle.store(STD_ERROR_HANDLE); }

void WindowsWriteStandardError(std::string_view text) noexcept {
    (void)WriteAllTo(GetStdHandle(STD_ERROR_HANDLE), text.data(), text.size());
}

bool WindowsStandardInputIsConsole() noexcept {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool WindowsStandardErrorIsConsole() noexcept {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

OutputTerminal WindowsStandardOutputTerminal() noexcept {
    OutputTerminal info;
    const HANDLE output = GetStdHandle(g_text_handle.load());
    DWORD mode = 0;
    info.terminal = GetConsoleMode(output, &mode) != 0;
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (info.terminal && GetConsoleScreenBufferInfo(output, &screen))
        info.columns = screen.srWindow.Right - screen.srWindow.Left + 1;
    return info;  // a carriage return and spaces redraw a line on every console, old ones too
}

ReadOutcome WindowsReadPassphrase(SecureBytes& passphrase) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const bool console = WindowsStandardInputIsConsole();
    LineOutcome outcome;
    {
        EchoOff echo_off(input);
        HandleByteSource source(input, console);
        outcome = ReadPassphraseLine(source, passphrase);
    }
    if (outcome == LineOutcome::kInterrupted) return ReadOutcome::kInterrupted;
    if (outcome == LineOutcome::kError) throw EStandardInputError(kStreamReadError);
    if (outcome == LineOutcome::kTooLong) throw EPassphraseTooLong(kMessagePassphraseTooLong);
    if (console) WindowsWriteStandardOutput("\n");  // the typed line break was not echoed
    return ReadOutcome::kDone;
}

}  // namespace vorrel
