/*
 * Keeps secrets in the desktop's Secret Service, each found by its service and account pair. The
 * three operations are synchronous, so the calling thread waits for the service. Each passes a
 * GError that is checked before success is reported, and error_of turns it into the program's own
 * error, telling an unreachable service from one that failed.
 */
#include "platform/linux/libsecret_store.h"

#include <libsecret/secret.h>

namespace mv::platform {

namespace {

const SecretSchema* schema() {
    // Static because the function hands out its address. DONT_MATCH_NAME makes searches compare
    // the attributes alone, so an item stored under another schema name is found too.
    static const SecretSchema kSchema = {
        "app.mirevalta.desktop.Secret",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &kSchema;
}

// Whether the error means that no Secret Service can be reached (no session bus, nobody owning the
// service's name), as opposed to a failure of the service itself.
bool unreachable(const GError* e) {
    // Every code of the I/O domain counts as unreachable; of the D-Bus domain, only the codes
    // listed below.
    if (e->domain == G_IO_ERROR) return true;
    if (e->domain == G_DBUS_ERROR) {
        return e->code == G_DBUS_ERROR_SERVICE_UNKNOWN || e->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
               e->code == G_DBUS_ERROR_NO_SERVER || e->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED ||
               e->code == G_DBUS_ERROR_SPAWN_FAILED || e->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND ||
               e->code == G_DBUS_ERROR_DISCONNECTED || e->code == G_DBUS_ERROR_FILE_NOT_FOUND;
    }
    return false;
}

// Takes ownership of the error: the text is copied out before it is freed, and the caller must not
// use it afterwards.
Error error_of(GError* e) {
    const std::string cause = e->message ? e->message : "unknown error";
    Error out{unreachable(e) ? secret_store_unreachable_text(cause) : secret_store_failure_text(cause)};
    g_error_free(e);
    return out;
}

}  // namespace

Result<std::optional<std::string>> LibsecretStore::get(const std::string& service,
                                                       const std::string& account) {
    GError* error = nullptr;
    // The null after the last attribute ends the variable argument list.
    SecretValue* value = secret_password_lookup_binary_sync(
        schema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    if (error != nullptr) return error_of(error);
    // Null without an error means that no item matches, which is a successful, empty answer.
    if (value == nullptr) return std::optional<std::string>{};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // Built from the length, so NUL bytes inside the secret survive.
    std::optional<std::string> out(std::in_place, bytes, length);
    secret_value_unref(value);  // the store's copy lives in non-pageable memory and is cleared when freed
    return out;
}

Status LibsecretStore::set(const std::string& service, const std::string& account,
                           const std::string& secret) {
    GError* error = nullptr;
    const std::string label = account + "." + service;
    // Stored with its length, so a text holding a NUL character is kept whole.
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    // An item that already has the same attributes in the collection is replaced.
    secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr,
                                      &error, "service", service.c_str(), "account", account.c_str(),
                                      nullptr);
    // Released before the error check, so both outcomes free it.
    secret_value_unref(value);
    if (error != nullptr) return error_of(error);
    return {};
}

Status LibsecretStore::remove(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                               account.c_str(), nullptr);
    // The call's boolean is left unread: false without an error only means nothing matched, so
    // removing an absent secret succeeds.
    if (error != nullptr) return error_of(error);
    return {};
}

}  // namespace mv::platform
