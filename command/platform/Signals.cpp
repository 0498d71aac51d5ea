#include "command/platform/Signals.h"

#include <array>
#include <initializer_list>

namespace vorrel {

namespace {

// SIGPIPE's and SIGXFSZ's actions when the process started, for the commands it runs.
struct sigaction inherited_pipe {};
struct sigaction inherited_file_size {};

volatile std::sig_atomic_t caught_signal = 0;
volatile std::sig_atomic_t caught_stop = 0;

extern "C" void OnTerminationSignal(int signal_number) {
    if (caught_signal == 0) caught_signal = signal_number;
}

extern "C" void OnStopSignal(int signal_number) { caught_stop = signal_number; }

// Whatever stops or dumps core by default is somebody else's business.
constexpr std::initializer_list<int> kTerminating = {
    SIGHUP,    SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

constexpr std::array<int, 3> kStops = {SIGTSTP, SIGTTIN, SIGTTOU};

// What the stop signals did before CatchStopSignals.
std::array<struct sigaction, kStops.size()> stop_actions{};

// Filled once by InstallSignalHandlers: the signals caught, the ones found ignored left out.
sigset_t termination_set;

template <typename F>
void ForEachTerminating(F&& f) {
    for (int signal_number : kTerminating) f(signal_number);
#ifdef SIGRTMIN
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) f(signal_number);
#endif
}

void SetAction(int signal_number, void (*handler)(int), const sigset_t* blocked = nullptr) noexcept {
    struct sigaction action {};
    action.sa_handler = handler;
    if (blocked != nullptr) {
        action.sa_mask = *blocked;
    } else {
        sigemptyset(&action.sa_mask);
    }
    action.sa_flags = 0;  // no SA_RESTART: a blocked read or write returns so the run can end cleanly
    sigaction(signal_number, &action, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
    sigaction(SIGPIPE, nullptr, &inherited_pipe);
    sigaction(SIGXFSZ, nullptr, &inherited_file_size);
    sigemptyset(&termination_set);
    ForEachTerminating([](int signal_number) {
        struct sigaction inherited {};
        if (sigaction(signal_number, nullptr, &inherited) != 0 || inherited.sa_handler == SIG_IGN) return;
        sigaddset(&termination_set, signal_number);
    });
    // Each handler runs with the others held back: signals pending together would otherwise nest, the later
    // one's handler interrupting the earlier one's before it recorded its signal, and the last would win.
    ForEachTerminating([](int signal_number) {
        if (sigismember(&termination_set, signal_number) == 1)
            SetAction(signal_number, OnTerminationSignal, &termination_set);
    });
    SetAction(SIGPIPE, SIG_IGN);
    SetAction(SIGXFSZ, SIG_IGN);
}

void RestoreInheritedPipeAndFileSizeActions() noexcept {
    sigaction(SIGPIPE, &inherited_pipe, nullptr);
    sigaction(SIGXFSZ, &inherited_file_size, nullptr);
}

int CaughtSignal() noexcept { return caught_signal; }

void AddTerminationSignals(sigset_t& set) noexcept {
    ForEachTerminating([&set](int signal_number) {
        if (sigismember(&termination_set, signal_number) == 1) sigaddset(&set, signal_number);
    });
}

void AddStopSignals(sigset_t& set) noexcept {
    for (int signal_number : kStops) sigaddset(&set, signal_number);
}

void CatchStopSignals() noexcept {
    for (std::size_t i = 0; i < kStops.size(); ++i) {
        sigaction(kStops[i], nullptr, &stop_actions[i]);
        if (stop_actions[i].sa_handler != SIG_IGN) SetAction(kStops[i], OnStopSignal);  // ignored stays so
    }
}

void ReleaseStopSignals() noexcept {
    for (std::size_t i = 0; i < kStops.size(); ++i) sigaction(kStops[i], &stop_actions[i], nullptr);
}

int TakeStopSignal() noexcept {
    const int signal_number = caught_stop;
    caught_stop = 0;
    return signal_number;
}

}  // namespace vorrel
