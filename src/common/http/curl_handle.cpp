/*
 * Hands out libcurl transfer handles after one global setup, and grows header lists that have a
 * single owner.
 */
#include "common/http/curl_handle.h"

#include <mutex>

#include "common/http/tls_lifetime.h"

namespace mv::http {

CurlEasy open_curl() {
    static std::once_flag once;
    std::call_once(once, [] {
        keep_tls_until_exit();
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
    return CurlEasy(curl_easy_init());
}

bool add_header(CurlHeaders& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) return false;
    // Ownership is let go first, because `reset` would otherwise free the nodes that `grown` still
    // contains.
    static_cast<void>(list.release());
    list.reset(grown);
    return true;
}

}  // namespace mv::http
