// The program does not link libcurl: loading it (with OpenSSL, GnuTLS, Kerberos, LDAP, SSH, IDN and the
// rest, about thirty libraries) came before `main` and held back the start of the page engine by a
// fifth of the loader's time, for a library that only an update check, a stream or the engine's
// download uses. These are the entry points of libcurl that the program calls; the first call of any
// loads the library, and every later one goes straight to it. Without the library every call fails
// the way libcurl itself reports a failed start.
#define CURL_DISABLE_TYPECHECK  // its macros would stand in for the definitions below
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

namespace {

struct Libcurl {
    // The types are the header's own declarations of the entry points defined below.
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_free) free = nullptr;
    bool complete = false;
};

template <class Function>
bool resolve(void* library, const char* name, Function& into) {
    into = reinterpret_cast<Function>(::dlsym(library, name));
    return into != nullptr;
}

const Libcurl& libcurl() {
    static const Libcurl loaded = [] {
        Libcurl l;
        // Never closed: libcurl and its TLS library stay for the life of the process.
        void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return l;
        l.complete = resolve(library, "curl_global_init", l.global_init) &&
                     resolve(library, "curl_easy_init", l.easy_init) &&
                     resolve(library, "curl_easy_setopt", l.easy_setopt) &&
                     resolve(library, "curl_easy_perform", l.easy_perform) &&
                     resolve(library, "curl_easy_getinfo", l.easy_getinfo) &&
                     resolve(library, "curl_easy_cleanup", l.easy_cleanup) &&
                     resolve(library, "curl_easy_strerror", l.easy_strerror) &&
                     resolve(library, "curl_slist_append", l.slist_append) &&
                     resolve(library, "curl_slist_free_all", l.slist_free_all) &&
                     resolve(library, "curl_url", l.url) &&
                     resolve(library, "curl_url_cleanup", l.url_cleanup) &&
                     resolve(library, "curl_url_set", l.url_set) &&
                     resolve(library, "curl_url_get", l.url_get) && resolve(library, "curl_free", l.free);
        return l;
    }();
    return loaded;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    const Libcurl& l = libcurl();
    return l.complete ? l.global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    const Libcurl& l = libcurl();
    return l.complete ? l.easy_init() : nullptr;
}

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    const Libcurl& l = libcurl();
    if (!l.complete) return CURLE_FAILED_INIT;
    // The one value after the option is read by its type, which the option's number tells, as libcurl
    // itself reads it.
    std::va_list values;
    va_start(values, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = l.easy_setopt(handle, option, va_arg(values, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = l.easy_setopt(handle, option, va_arg(values, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        result = l.easy_setopt(handle, option, va_arg(values, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        result = l.easy_setopt(handle, option, va_arg(values, curl_off_t));
    else
        result = l.easy_setopt(handle, option, va_arg(values, void*));
    va_end(values);
    return result;
}

CURLcode curl_easy_perform(CURL* handle) {
    const Libcurl& l = libcurl();
    return l.complete ? l.easy_perform(handle) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    const Libcurl& l = libcurl();
    if (!l.complete) return CURLE_FAILED_INIT;
    // Every kind of information is written through a pointer.
    std::va_list values;
    va_start(values, info);
    const CURLcode result = l.easy_getinfo(handle, info, va_arg(values, void*));
    va_end(values);
    return result;
}

void curl_easy_cleanup(CURL* handle) {
    if (const Libcurl& l = libcurl(); l.complete) l.easy_cleanup(handle);
}

const char* curl_easy_strerror(CURLcode code) {
    const Libcurl& l = libcurl();
    return l.complete ? l.easy_strerror(code) : "libcurl could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    const Libcurl& l = libcurl();
    return l.complete ? l.slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (const Libcurl& l = libcurl(); l.complete) l.slist_free_all(list);
}

CURLU* curl_url() {
    const Libcurl& l = libcurl();
    return l.complete ? l.url() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
    if (const Libcurl& l = libcurl(); l.complete) l.url_cleanup(handle);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
    const Libcurl& l = libcurl();
    return l.complete ? l.url_set(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
    const Libcurl& l = libcurl();
    return l.complete ? l.url_get(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

void curl_free(void* p) {
    if (const Libcurl& l = libcurl(); l.complete) l.free(p);
}

}  // extern "C"
