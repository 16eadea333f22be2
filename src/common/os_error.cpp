/*
 * Formats system error codes as message and number, so 2 gives "No such file or directory (os
 * error 2)"; codes of other categories give their message alone.
 */
#include "common/os_error.h"

#include <cerrno>
#include <cstring>

namespace mv {

std::string os_error_text(int code) {
    return std::generic_category().message(code) + " (os error " + std::to_string(code) + ")";
}

std::string os_error_text(const std::error_code& ec) {
    if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
        return os_error_text(ec.value());
    }
    return ec.message();
}

std::string last_os_error_text() {
    // Call it straight after the failure, before another call changes errno.
    return os_error_text(errno);
}

}  // namespace mv
