// Termination signals become a flag the run checks; blocking calls return EINTR instead of restarting.
#pragma once

namespace vorrel {

/// Catches SIGINT, SIGTERM and SIGHUP without SA_RESTART and ignores SIGPIPE.
void InstallSignalHandlers();
/// 0, or the number of the first termination signal caught.
[[nodiscard]] int CaughtSignal() noexcept;

}  // namespace vorrel
