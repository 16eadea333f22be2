#pragma once
// The page's accelerator notation ("Alt+Shift+F10", "F8", "CommandOrControl+K"): modifiers and one key
// joined by "+", in any letter case.
#include <string_view>

#include "common/result.h"
#include "platform/global_shortcuts.h"

namespace mv::shell {

// The chord of an accelerator, its key named as the keyboard layer names it; a text that names no key,
// names two, or repeats a modifier fails with "Couldn't parse accelerator \"{text}\": {reason}".
Result<platform::KeyChord> parse_accelerator(std::string_view text);

}  // namespace mv::shell
