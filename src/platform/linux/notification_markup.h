#pragma once
// A notification server that announces "body-markup" reads the body as a small XML-based subset of HTML
// (bold, italic, underline, links, images): plain text sent there must not carry a tag or an entity of its
// own, or another account's display name becomes a link.
#include <string>
#include <string_view>

namespace mv::platform {

// `text` as character data of that markup: "&", "<" and ">" written as entities. Quotes stay as they are,
// for the text never stands inside an attribute, and a server that reads the body as HTML rather than XML
// knows these three entities too.
std::string escape_body_markup(std::string_view text);

}  // namespace mv::platform
