/*
 * Keeps secrets in a map keyed by service and account together; each operation counts itself first
 * and then, while a failure text is set, answers that text and leaves the map alone.
 */
#pragma once
// An in-memory credential store for tests, with a failure that can be switched on.
#include <map>
#include <utility>

#include "platform/secret_store.h"

namespace mv::platform {

class FakeSecretStore final : public SecretStore {
  public:
    Result<std::optional<std::string>> get(const std::string& service, const std::string& account) override {
        ++calls;
        if (!fail_with.empty()) return fail(fail_with);
        const auto it = entries.find({service, account});
        // A missing entry is a success with an empty optional, distinct from the failure above.
        if (it == entries.end()) return std::optional<std::string>{};
        return std::optional<std::string>(it->second);
    }
    Status set(const std::string& service, const std::string& account, const std::string& secret) override {
        ++calls;
        if (!fail_with.empty()) return fail(fail_with);
        entries[{service, account}] = secret;
        return {};
    }
    Status remove(const std::string& service, const std::string& account) override {
        ++calls;
        if (!fail_with.empty()) return fail(fail_with);
        // Erasing an absent key does nothing, so a second removal succeeds too.
        entries.erase({service, account});
        return {};
    }
    std::map<std::pair<std::string, std::string>, std::string> entries;
    std::string fail_with;
    int calls = 0;
};

}  // namespace mv::platform
