#include "common/http/tls_lifetime.h"

#include <dlfcn.h>
#include <openssl/crypto.h>

#include <mutex>

namespace mv::http {

void keep_tls_until_exit() {
    static std::once_flag once;
    std::call_once(once, [] {
        // OpenSSL is loaded with libcurl or with GStreamer's DTLS elements, never at start: it is loaded
        // here, first, and stays (the libraries that load it later find this one).
        void* library = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return;
        if (auto init =
                reinterpret_cast<decltype(&OPENSSL_init_crypto)>(::dlsym(library, "OPENSSL_init_crypto")))
            static_cast<void>(init(OPENSSL_INIT_NO_ATEXIT, nullptr));
    });
}

}  // namespace mv::http
