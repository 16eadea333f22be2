#pragma once
// `keep_awake`: keeps the system and the display awake while the web client asks for it.
#include "platform/power.h"

namespace mv::shell {

// true asks for the system and the display to stay awake, false withdraws that; repeating is harmless.
void keep_awake(bool on, platform::AwakeRequest& request);

}  // namespace mv::shell
