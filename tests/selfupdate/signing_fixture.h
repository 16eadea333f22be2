#pragma once
// Update keys made at test time with Debian's minisign; the secret key lives only in a scratch folder.
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "manifest/app_manifest.h"
#include "patch_fixtures.h"

namespace mv::test {

inline std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

class SigningKey {
  public:
    SigningKey() {
        char tmpl[] = "/tmp/mv-keys-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        if (run_tool({"minisign", "-G", "-W", "-p", pub().string(), "-s", sec().string()}) != 0) {
            throw std::runtime_error("minisign -G failed");
        }
    }
    ~SigningKey() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    // The public-key file as the manifest carries it: base64 of its two lines.
    std::string pubkey_base64() const { return base64(slurp(pub())); }

    // The built-in manifest with this key as the updater's key.
    manifest::AppManifest manifest() const {
        manifest::AppManifest m = manifest::build_manifest();
        m.plugins["updater"]["pubkey"] = pubkey_base64();
        return m;
    }

    // The signature file that minisign writes for `bytes` saved under `file_name` ("ED" by default,
    // "Ed" with `legacy`), optionally with its own trusted comment.
    std::string signature_file(std::string_view bytes, const std::string& file_name, bool legacy = false,
                               const std::string& trusted_comment = "") const {
        const std::filesystem::path file = dir_ / file_name;
        const std::filesystem::path sig = dir_ / (file_name + ".minisig");
        spill(file, bytes);
        std::vector<std::string> args = {"minisign", "-S",          "-s", sec().string(),
                                         "-m",       file.string(), "-x", sig.string()};
        if (legacy) args.push_back("-l");
        if (!trusted_comment.empty()) {
            args.push_back("-t");
            args.push_back(trusted_comment);
        }
        if (run_tool(args) != 0) throw std::runtime_error("minisign -S failed");
        return slurp(sig);
    }

    // The "x-signature" header value for that signature.
    std::string signature_header(std::string_view bytes, const std::string& file_name,
                                 bool legacy = false) const {
        return base64(signature_file(bytes, file_name, legacy));
    }

  private:
    std::filesystem::path pub() const { return dir_ / "update.pub"; }
    std::filesystem::path sec() const { return dir_ / "update.key"; }
    std::filesystem::path dir_;
};

}  // namespace mv::test
