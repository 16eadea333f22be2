#pragma once
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/secret_store.h"
#include "shell/dispatcher.h"

namespace mv::shell {

inline constexpr std::size_t kSecretKeyMaxBytes = 513;
inline constexpr std::size_t kSecretValueMaxUtf16Units = 1280;

// The store entry of a key: service "Mirevalta", account = the key; an error when the key is too long.
struct CredentialEntry {
    std::string service;
    std::string account;
};
Result<CredentialEntry> credential_entry(std::string_view key);

// The number of UTF-16 code units of a UTF-8 text (a character outside the Basic Multilingual Plane counts
// two).
std::size_t utf16_length(std::string_view utf8);

// `secret_get`, `secret_set` and `secret_delete` on `store`, which outlives the dispatcher.
void register_secret_commands(Dispatcher& dispatcher, platform::SecretStore& store);

}  // namespace mv::shell
