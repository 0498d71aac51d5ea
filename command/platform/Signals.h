// Signals become flags the run checks; blocking calls return EINTR instead of restarting.
#pragma once

#include <csignal>

namespace vorrel {

/// Catches every signal whose default action ends the process, so the run can remove what it was
/// writing, give the terminal back and exit 128 + n: SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
/// SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT where they exist, and the real-time
/// signals. A signal ignored when the process started stays ignored (nohup), and the signals that report
/// a fault of the program itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT) keep their
/// default action: the state they leave cannot be trusted to clean up with. SIGPIPE and SIGXFSZ are
/// ignored, so a write to a closed pipe or past the file-size limit fails and is reported instead.
void InstallSignalHandlers();
/// SIGPIPE and SIGXFSZ as they were before InstallSignalHandlers (usually the default action), for a child
/// between fork and execve: an ignored signal stays ignored across execve. Safe to call there.
void RestoreInheritedPipeAndFileSizeActions() noexcept;
/// 0, or the number of the first termination signal caught.
[[nodiscard]] int CaughtSignal() noexcept;
/// Adds the signals InstallSignalHandlers catches to set.
void AddTerminationSignals(sigset_t& set) noexcept;

/// Adds SIGTSTP, SIGTTIN and SIGTTOU to set.
void AddStopSignals(sigset_t& set) noexcept;
/// While a prompt has echo off: the stop signals are caught into a flag instead of stopping at once.
void CatchStopSignals() noexcept;
/// What they did before CatchStopSignals.
void ReleaseStopSignals() noexcept;
/// 0, or the stop signal caught since the last call.
[[nodiscard]] int TakeStopSignal() noexcept;

}  // namespace vorrel
