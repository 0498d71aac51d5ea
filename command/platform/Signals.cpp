#include "command/platform/Signals.h"

#include <csignal>
#include <initializer_list>

namespace vorrel {

namespace {

volatile std::sig_atomic_t caught_signal = 0;

extern "C" void OnTerminationSignal(int signal_number) {
    if (caught_signal == 0) caught_signal = signal_number;
}

}  // namespace

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read or write returns so the run can end cleanly
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

int CaughtSignal() noexcept { return caught_signal; }

}  // namespace vorrel
