// The page's command calls as they reach the program: the binding's head line and body, the command's
// address, and the decoding of its arguments.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/linux/chromium_binding.h"
#include "shell/bridge_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto call = mv::platform::binding_call_of(input);
    if (!call) return 0;
    if (!mv::shell::ipc_command_name(call->request.uri)) __builtin_trap();  // every call names a command
    static_cast<void>(mv::shell::asset_path(call->request.uri));
    static_cast<void>(mv::shell::decode_payload(call->request));
    return 0;
}
