#pragma once
#include <string>
#include <string_view>

namespace mv::stream {

// The clip's file name without ".mp4": letters and digits of any script, spaces, '-' and '_' kept (at most
// 60 characters), everything else dropped, trimmed; "Clipe" when nothing is left. No path character
// survives, so the clip cannot leave its folder.
std::string clean_clip_name(std::string_view name);

}  // namespace mv::stream
