// The browser's debugging pipe: bytes cut into reads of any size, split into messages at their NULs, each
// read as JSON and settled against the calls in flight or taken as an event.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/linux/devtools_calls.h"
#include "platform/linux/devtools_framing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mv::platform;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    PendingCalls calls;
    for (int i = 0; i < 4; ++i)
        calls.add([](mv::Result<nlohmann::json>) {});
    FrameSplitter splitter;
    std::size_t delivered = 0;
    // The first byte picks the size of the reads, so one input meets the splitter in many ways.
    const std::size_t step = input.empty() ? 1 : static_cast<unsigned char>(input[0]) % 61 + 1;
    for (std::size_t at = 0; at < input.size(); at += step) {
        for (const std::string& message : splitter.feed(input.substr(at, step))) {
            delivered += message.size() + 1;
            const nlohmann::json parsed = nlohmann::json::parse(message, nullptr, false);
            if (parsed.is_discarded()) continue;
            if (auto event = calls.take(parsed)) static_cast<void>(event->method.size());
        }
    }
    if (delivered + splitter.pending() != input.size()) __builtin_trap();
    calls.fail_all("the browser has gone");
    return 0;
}
