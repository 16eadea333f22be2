#pragma once
// The system's text for an error code, as the program shows it: "{message} (os error {code})".
#include <string>
#include <system_error>

namespace mv {

std::string os_error_text(int code);
std::string os_error_text(const std::error_code& ec);
// The text for the calling thread's current errno.
std::string last_os_error_text();

}  // namespace mv
