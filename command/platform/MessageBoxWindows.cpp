// The real modal message box: no owner window, one OK button.
#include <windows.h>

#include <string>

#include "command/platform/MessageBox.h"

namespace vorrel {

void ShowMessageBox(std::string_view text, std::string_view caption) noexcept {
    try {
        const std::string text_z(text);
        const std::string caption_z(caption);
        (void)MessageBoxA(nullptr, text_z.c_str(), caption_z.c_str(), MB_OK);
    } catch (...) {
        // Copying two short texts failed for want of memory: nothing can be shown.
    }
}

}  // namespace vorrel
