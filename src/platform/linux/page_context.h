#pragma once
// The program's own document's script context in a window. The browser's number for a context names it
// within one renderer process only: after a navigation into another process the same number can name the
// new document's context, so what is sent into the page names its context by the browser's system-wide id.
#include <string>

#include <nlohmann/json.hpp>

namespace mv::platform::chromium {

struct PageContext {
    long long id = 0;       // what the browser's binding calls and context events carry
    std::string unique_id;  // the same context across every process of the browser

    // A Runtime.evaluate of `expression` that runs in this context and in no other.
    nlohmann::json evaluation(const std::string& expression) const {
        nlohmann::json params{{"expression", expression}};
        if (unique_id.empty())
            params["contextId"] = id;
        else
            params["uniqueContextId"] = unique_id;
        return params;
    }
};

}  // namespace mv::platform::chromium
