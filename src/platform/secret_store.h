#pragma once
// The user's credential store: one entry per (service, account), holding a text.
#include <optional>
#include <string>

#include "common/result.h"

namespace mv::platform {

// Error texts of the store: the store cannot be reached at all, or it failed an operation.
inline std::string secret_store_unreachable_text(const std::string& cause) {
    return "Couldn't access platform secure storage: " + cause;
}
inline std::string secret_store_failure_text(const std::string& cause) {
    return "Platform secure storage failure: " + cause;
}

class SecretStore {
  public:
    virtual ~SecretStore() = default;
    // The stored bytes (not checked as text here), or nothing when there is no entry.
    virtual Result<std::optional<std::string>> get(const std::string& service,
                                                   const std::string& account) = 0;
    // Creates or replaces the entry.
    virtual Status set(const std::string& service, const std::string& account, const std::string& secret) = 0;
    // Deletes the entry; a missing entry is no failure.
    virtual Status remove(const std::string& service, const std::string& account) = 0;
};

}  // namespace mv::platform
