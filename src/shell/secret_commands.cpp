/*
 * Reads, stores and deletes named secrets through the given store, on behalf of page commands.
 * Each handler checks its arguments and the key's length before it calls the store. The working
 * copies of secret values made here are overwritten on the way out, on the failure paths after the
 * value is read as well as on success. The handlers keep a reference to the store, which must
 * therefore outlive them.
 */
#include "shell/secret_commands.h"

#include <sodium.h>

#include "shell/command_args.h"

namespace mv::shell {

namespace {

std::string limit_text(std::string_view attribute, std::size_t limit) {
    return "Attribute '" + std::string(attribute) + "' is longer than platform limit of " +
           std::to_string(limit) + " chars";
}

// Overwrites a copy of a secret before its memory is given back.
void wipe(std::string& text) {
    // sodium_memzero is not optimised away as a plain memset may be. It must run before `clear`,
    // which sets the size to 0 and would leave nothing to overwrite.
    if (!text.empty()) sodium_memzero(text.data(), text.size());
    text.clear();
}

// Decodes each sequence to its code point, as range errors show only there. The bytes E2 82 AC
// give 2, then 130, then 8364 (U+20AC), which is accepted.
bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t n = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + n, so a sequence cut off by the end of the text
        // is refused before it is read.
        if (i + n >= text.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses overlong forms (C0 80 decodes to 0, which fits in one byte), values beyond
        // Unicode's end and the surrogate range.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += n + 1;
    }
    return true;
}

}  // namespace

// Counts lead bytes only: a four-byte sequence needs a surrogate pair and counts 2, any other
// counts 1. An "a" followed by an emoji of four bytes gives 3. The input is not validated here.
std::size_t utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        units += (c & 0xF8) == 0xF0 ? 2 : 1;
    }
    return units;
}

Result<CredentialEntry> credential_entry(std::string_view key) {
    if (key.size() > kSecretKeyMaxBytes) return fail(limit_text("user", kSecretKeyMaxBytes));
    return CredentialEntry{"Mirevalta", std::string(key)};
}

void register_secret_commands(Dispatcher& dispatcher, platform::SecretStore& store) {
    dispatcher.add_sync("secret_get", [&store](const CommandRequest& request) -> CommandAnswer {
        auto key = ArgReader(request).required<std::string>("key");
        if (!key) return answer_failure(key);
        auto entry = credential_entry(*key);
        if (!entry) return answer_failure(entry);
        auto stored = store.get(entry->service, entry->account);
        if (!stored) return answer_failure(stored);
        // A key with no stored secret is not an error: the page receives null.
        if (!stored->has_value()) return nlohmann::ordered_json(nullptr);
        std::string& text = **stored;
        if (!valid_utf8(text)) {
            wipe(text);
            return answer_error("Data is not UTF-8 encoded");
        }
        // The JSON value takes its own copy, so wiping `text` afterwards leaves the answer intact.
        nlohmann::ordered_json answer(text);
        wipe(text);
        return answer;
    });
    dispatcher.add_sync("secret_set", [&store](const CommandRequest& request) -> CommandAnswer {
        const ArgReader args(request);
        auto key = args.required<std::string>("key");
        if (!key) return answer_failure(key);
        auto value = args.required<std::string>("value");
        if (!value) return answer_failure(value);
        auto entry = credential_entry(*key);
        if (!entry) {
            wipe(*value);
            return answer_failure(entry);
        }
        if (utf16_length(*value) > kSecretValueMaxUtf16Units) {
            wipe(*value);
            // The limit is counted in UTF-16 units but reported in bytes, two for each unit.
            return answer_error(limit_text("password encoded as UTF-16", kSecretValueMaxUtf16Units * 2));
        }
        const Status stored = store.set(entry->service, entry->account, *value);
        wipe(*value);
        if (!stored) return answer_error(stored.error());
        return answer_null();
    });
    dispatcher.add_sync("secret_delete", [&store](const CommandRequest& request) -> CommandAnswer {
        auto key = ArgReader(request).required<std::string>("key");
        if (!key) return answer_failure(key);
        auto entry = credential_entry(*key);
        if (!entry) return answer_failure(entry);
        if (Status removed = store.remove(entry->service, entry->account); !removed) {
            return answer_error(removed.error());
        }
        return answer_null();
    });
}

}  // namespace mv::shell
