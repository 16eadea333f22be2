/*
 * Decides whether an executable may be accepted as a given version. The key comes from the
 * configuration and the signature from the caller; both are base64 around a minisign text, so each
 * is decoded, then parsed. The signature is verified before its trusted comment is compared with
 * the version, and the first failing step gives the error.
 */
#include "selfupdate/update_signature.h"

#include <string>

#include "selfupdate/base64_text.h"
#include "selfupdate/minisign.h"

namespace mv::selfupdate {

namespace {

// The configured key text; the configuration is data here, so a missing or mistyped entry is an answer,
// not an exception.
const nlohmann::ordered_json* updater_pubkey(const manifest::AppManifest& config) {
    if (!config.plugins.is_object()) return nullptr;
    const auto updater = config.plugins.find("updater");
    if (updater == config.plugins.end() || !updater->is_object()) return nullptr;
    const auto key = updater->find("pubkey");
    if (key == updater->end() || !key->is_string()) return nullptr;
    return &*key;
}

}  // namespace

Status verify_update_signature(const manifest::AppManifest& config, std::string_view executable,
                               std::string_view signature_text, std::string_view version) {
    const nlohmann::ordered_json* key_text = updater_pubkey(config);
    if (!key_text) return fail("chave pública do atualizador ausente");
    // The string type was checked by updater_pubkey, so get_ref does not throw here.
    const Result<std::string> key_file = decode_base64_text(key_text->get_ref<const std::string&>());
    if (!key_file) return fail(key_file.error());
    const Result<MinisignPublicKey> key = parse_minisign_public_key(*key_file);
    if (!key) return fail(key.error());

    const Result<std::string> signature_file = decode_base64_text(signature_text);
    if (!signature_file) return fail(signature_file.error());
    const Result<MinisignSignature> signature = parse_minisign_signature(*signature_file);
    if (!signature) return fail(signature.error());

    if (Status verified = verify_minisign(*key, *signature, executable); !verified) {
        return fail("assinatura inválida: " + verified.error());
    }
    // For "1.2.0" the comment must contain "file:mirevalta-desktop-1.2.0.exe". The ending keeps
    // "1.2.0" from matching a comment that names "1.2.0-beta", and other text around it is
    // allowed.
    const std::string expected = "file:mirevalta-desktop-" + std::string(version) + ".exe";
    if (signature->trusted_comment.find(expected) == std::string::npos) {
        return fail("a assinatura não é da versão " + std::string(version));
    }
    return {};
}

}  // namespace mv::selfupdate
