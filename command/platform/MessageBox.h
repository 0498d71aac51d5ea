// The modal message box: text, caption, one OK button.
#pragma once

#include <string_view>

namespace vorrel {

void ShowMessageBox(std::string_view text, std::string_view caption) noexcept;

}  // namespace vorrel
