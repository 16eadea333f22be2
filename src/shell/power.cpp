/*
 * Passes the page's keep-awake wish straight to the given request object.
 */
#include "shell/power.h"

namespace mv::shell {

void keep_awake(bool on, platform::AwakeRequest& request) {
    request.set_keep_awake(on);
}

}  // namespace mv::shell
