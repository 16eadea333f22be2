/*
 * Cuts a byte stream into messages at NUL bytes, and ends outgoing ones the same way. An
 * unfinished tail stays in the splitter between feeds.
 */
#include "platform/linux/devtools_framing.h"

namespace mv::platform {

std::vector<std::string> FrameSplitter::feed(std::string_view bytes) {
    std::vector<std::string> messages;
    for (;;) {
        const auto end = bytes.find('\0');
        if (end == std::string_view::npos) {
            partial_.append(bytes);
            return messages;
        }
        // With "x" kept from before, "ab\0c" yields "xab" and leaves "c".
        partial_.append(bytes.substr(0, end));
        messages.push_back(std::move(partial_));
        partial_.clear();
        bytes.remove_prefix(end + 1);
    }
}

std::string frame_message(std::string json_text) {
    json_text.push_back('\0');  // in place: a command can be many megabytes
    return json_text;
}

}  // namespace mv::platform
