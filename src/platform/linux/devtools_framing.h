#pragma once
// The browser's debugging pipe carries JSON messages, each ended by one NUL byte.
#include <string>
#include <string_view>
#include <vector>

namespace mv::platform {

// Collects the bytes read from the pipe and hands out each message once its NUL has arrived.
class FrameSplitter {
  public:
    // Appends `bytes` and answers the messages they complete, in order, without their NULs.
    std::vector<std::string> feed(std::string_view bytes);
    // Bytes of a message whose end has not arrived yet.
    std::size_t pending() const { return partial_.size(); }

  private:
    std::string partial_;
};

// One message as written to the pipe: the text and its NUL.
std::string frame_message(std::string json_text);

}  // namespace mv::platform
