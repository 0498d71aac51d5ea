// vorrel-selftest's report, over an abstract platform.
#pragma once

#include "command/platform/Platform.h"

namespace vorrel {

/// The SelfTest of every registered cipher class in registration order, then of every hash class, one
/// line each with Id, name, sizes and "ok" or "FAILED", then a summary; kExitOk only when all pass.
[[nodiscard]] int RunSelfTestReport(Platform& platform);

}  // namespace vorrel
