// Console events as the pending signal. The handler runs on a thread of its own, so it only records
// the event and unblocks the main thread; the run itself ends cleanly, as it does after a POSIX signal.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "command/platform/PlatformWindows.h"

namespace vorrel {

namespace {

constexpr int kSigHup = 1;
constexpr int kSigInt = 2;
constexpr int kSigTerm = 15;

std::atomic<int> caught_event{0};
HANDLE event_arrived = nullptr;  // manual reset: stays set once an event came
HANDLE main_thread = nullptr;

int SignalOf(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT: return kSigInt;
        case CTRL_CLOSE_EVENT: return kSigHup;
        default: return kSigTerm;
    }
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    const int number = SignalOf(event);
    int none = 0;
    caught_event.compare_exchange_strong(none, number);
    if (event_arrived != nullptr) SetEvent(event_arrived);
    // A read blocked on a pipe returns, so the run can remove its temporary file and end.
    if (main_thread != nullptr) CancelSynchronousIo(main_thread);
    // For the other events the system ends the process once the handler returns: hold it until the main
    // thread has cleaned up and exited (the system's own time limit still applies).
    if (number != kSigInt) Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void InstallConsoleEventHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        event_arrived = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
            main_thread = nullptr;
        }
        SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    });
}

int CaughtConsoleEvent() noexcept { return caught_event.load(); }

bool WaitForConsoleEvent(unsigned milliseconds) noexcept {
    if (CaughtConsoleEvent() != 0) return true;
    if (event_arrived == nullptr) return false;
    (void)WaitForSingleObject(event_arrived, milliseconds);
    return CaughtConsoleEvent() != 0;
}

}  // namespace vorrel
