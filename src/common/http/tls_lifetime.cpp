#include "common/http/tls_lifetime.h"

#include <openssl/crypto.h>

#include <mutex>

namespace mv::http {

void keep_tls_until_exit() {
    static std::once_flag once;
    std::call_once(once, [] { static_cast<void>(OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr)); });
}

}  // namespace mv::http
