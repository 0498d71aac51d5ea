// Without a windowing system the message box is one line on standard error; it never waits.
#include <unistd.h>

#include "command/platform/MessageBox.h"
#include "command/platform/PosixIo.h"

namespace vorrel {

void ShowMessageBox(std::string_view text, std::string_view caption) noexcept {
    (void)WriteAll(STDERR_FILENO, caption.data(), caption.size());
    (void)WriteAll(STDERR_FILENO, ": ", 2);
    (void)WriteAll(STDERR_FILENO, text.data(), text.size());
    (void)WriteAll(STDERR_FILENO, "\n", 1);
}

}  // namespace vorrel
