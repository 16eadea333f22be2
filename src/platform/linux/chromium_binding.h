#pragma once
// The main window's command path over a page binding: the page calls one function the browser installs
// (`Runtime.addBinding`), the host hears it as an event, answers through the handler of the program's
// origin, and pushes the answer back with a script call. Every request and answer is one string, so raw
// bodies and raw answers travel as base64 inside it.
//
// A call is one line of JSON followed by the body: {"id": n, "key": "...", "name": "...", "headers": {...},
// "raw": bool, "file": bool, "size": n} "\n" body, where the body is the text itself, or base64 when "raw"
// is true, or nothing when "file" is true: that body comes as a file the browser saves (a download the host
// waits for) of "size" bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/web_window.h"

namespace mv::platform {

// The path below the program's origin that names a command ("/__ipc/<name>"). Commands come only through
// the binding: a request of a page for such an address is refused.
inline constexpr char kCommandPath[] = "/__ipc/";

struct BindingCall {
    std::uint64_t id = 0;  // 0: the page waits for no answer
    WebRequest request;    // as the request interception path would have made it: uri, POST, headers, body
    bool body_in_file = false;  // the body is still to come, as a file
    std::size_t file_size = 0;  // what the page says that file holds (only a hint: the file itself counts)
};

// The request of one binding call, or why it is not one.
Result<BindingCall> binding_call_of(std::string_view payload);

// The answer to a call larger than the browser hands the program: the browser cannot carry it whole.
inline constexpr char kCallTooLargeText[] = "a chamada de comando passa do tamanho que o navegador entrega";

// The id, key and name of a call of which only the first bytes are there (`cut_payload`), read as far as
// they go: enough to answer the call. Its request has no headers and no body.
Result<BindingCall> binding_head_of(std::string_view cut_payload);

// The script that hands `response` to the page's waiting call `id`.
std::string binding_answer_script(std::uint64_t id, const WebResponse& response);

// `name` as one segment of an address: every byte outside the unreserved set as %XX.
std::string percent_encode(std::string_view name);

}  // namespace mv::platform
