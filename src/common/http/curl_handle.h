#pragma once
// libcurl's handles, each owned by one object and freed with it, for every HTTP client of the program.
#include <curl/curl.h>

#include <memory>
#include <string>

namespace mv::http {

struct CurlEasyFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlListFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyFree>;
using CurlHeaders = std::unique_ptr<curl_slist, CurlListFree>;

// A new transfer handle, libcurl's global state set up once before the first (that setup is not safe to
// race from several threads); empty when libcurl could not make one.
CurlEasy open_curl();

// Appends one header line; false when the list could not grow (the list is then unchanged).
bool add_header(CurlHeaders& list, const std::string& line);

}  // namespace mv::http
