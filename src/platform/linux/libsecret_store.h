#pragma once
#include "platform/secret_store.h"

namespace mv::platform {

// The Secret Service (gnome-keyring, KWallet...) through libsecret: items with the attributes
// service and account in the default collection.
class LibsecretStore final : public SecretStore {
  public:
    Result<std::optional<std::string>> get(const std::string& service, const std::string& account) override;
    Status set(const std::string& service, const std::string& account, const std::string& secret) override;
    Status remove(const std::string& service, const std::string& account) override;
};

}  // namespace mv::platform
