#include <system_error>

#include "command/platform/Platform.h"

namespace vorrel {

std::string SystemReason(int error) { return std::generic_category().message(error); }

}  // namespace vorrel
