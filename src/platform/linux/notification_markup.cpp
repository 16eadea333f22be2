/*
 * Escapes text in a single pass, so the ampersands of entities it writes are never escaped again:
 * "<b>&" becomes "&lt;b&gt;&amp;".
 */
#include "platform/linux/notification_markup.h"

namespace mv::platform {

std::string escape_body_markup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace mv::platform
