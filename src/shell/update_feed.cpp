/*
 * Reads the update feed and decides whether the version it offers is newer than the running one.
 * Both versions are parsed into a numeric core and pre-release identifiers and then compared part
 * by part. The package fields are demanded only once the version has proved newer, so a feed
 * without a package for this platform is no error for a program that is up to date.
 */
#include "shell/update_feed.h"

#include <cctype>
#include <charconv>
#include <vector>

#include <nlohmann/json.hpp>

namespace mv::shell {

namespace {

using Json = nlohmann::ordered_json;

// "v1.2.0-rc.1+5" gives the core {1, 2, 0} and the identifiers {"rc", "1"}.
struct Version {
    std::vector<unsigned long long> core;
    std::vector<std::string> pre;  // the identifiers after "-"; empty for a release
};

// Empty pieces are kept: "1..2" gives "1", "" and "2", and an empty text gives one empty piece.
// The version parser relies on this to reject such texts. The views point into `text`.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(sep, start);
        parts.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

Result<Version> parse_version(std::string_view text) {
    const auto invalid = [text] { return fail("versão inválida: \"" + std::string(text) + "\""); };
    std::string_view rest = text;
    if (!rest.empty() && (rest[0] == 'v' || rest[0] == 'V')) rest.remove_prefix(1);
    rest = rest.substr(0, rest.find('+'));  // build metadata does not order versions
    Version v;
    // Searched for after the build metadata is cut off, so a "-" inside the metadata does not
    // start a pre-release.
    const std::size_t dash = rest.find('-');
    for (std::string_view part : split(rest.substr(0, dash), '.')) {
        unsigned long long n = 0;
        // The digit check is needed because from_chars would accept "3a" as 3. A number too large
        // for the type makes the version invalid instead of wrapping.
        if (!all_digits(part) || std::from_chars(part.data(), part.data() + part.size(), n).ec != std::errc())
            return invalid();
        v.core.push_back(n);
    }
    if (v.core.size() > 4) return invalid();
    if (dash != std::string_view::npos) {
        for (std::string_view id : split(rest.substr(dash + 1), '.')) {
            if (id.empty()) return invalid();
            v.pre.emplace_back(id);
        }
    }
    return v;
}

int compare_identifiers(const std::string& a, const std::string& b) {
    const bool an = all_digits(a), bn = all_digits(b);
    if (an && bn) {
        // Without leading zeros, the longer number is the larger, and numbers of equal length sort
        // like text. So "9" comes before "10", and no length of digits can overflow.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        return a.compare(b);
    }
    if (an != bn) return an ? -1 : 1;  // numeric identifiers come first
    return a.compare(b);
}

const Json* field(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

Result<int> compare_versions(std::string_view a, std::string_view b) {
    auto va = parse_version(a);
    if (!va) return fail(va.error());
    auto vb = parse_version(b);
    if (!vb) return fail(vb.error());
    const std::size_t n = std::max(va->core.size(), vb->core.size());
    // Missing numbers count as 0, which makes "1.2" equal to "1.2.0".
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = i < va->core.size() ? va->core[i] : 0;
        const auto y = i < vb->core.size() ? vb->core[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    // With equal cores a release is newer than its pre-releases: "1.0.0" against "1.0.0-rc.1"
    // gives 1, and two releases give 0.
    if (va->pre.empty() || vb->pre.empty()) {
        if (va->pre.empty() == vb->pre.empty()) return 0;
        return va->pre.empty() ? 1 : -1;
    }
    for (std::size_t i = 0; i < std::min(va->pre.size(), vb->pre.size()); ++i) {
        if (int c = compare_identifiers(va->pre[i], vb->pre[i]); c != 0) return c < 0 ? -1 : 1;
    }
    // All shared identifiers are equal here, so the longer list is the newer one: "1.0.0-rc" comes
    // before "1.0.0-rc.1".
    if (va->pre.size() == vb->pre.size()) return 0;
    return va->pre.size() < vb->pre.size() ? -1 : 1;
}

Result<std::optional<FoundUpdate>> read_update_feed(std::string_view body, std::string_view running) {
    // The `false` turns exceptions off, so broken JSON comes back as a discarded value.
    const Json feed = Json::parse(body, nullptr, false);
    if (feed.is_discarded() || !feed.is_object())
        return fail("feed de atualização inválido: não é um objeto JSON");
    const Json* version = field(feed, "version");
    if (!version || !version->is_string()) return fail("feed de atualização inválido: sem `version`");
    const std::string text = version->get<std::string>();
    auto newer = compare_versions(text, running);
    if (!newer) return fail("feed de atualização inválido: " + newer.error());
    if (*newer <= 0) return std::optional<FoundUpdate>();

    FoundUpdate found;
    found.version = text.starts_with('v') || text.starts_with('V') ? text.substr(1) : text;
    // Notes, date and signature are optional: a value of another type counts as absent and does
    // not spoil the feed.
    if (const Json* notes = field(feed, "notes"); notes && notes->is_string())
        found.notes = notes->get<std::string>();
    if (const Json* date = field(feed, "pub_date"); date && date->is_string())
        found.date = date->get<std::string>();
    const Json* platforms = field(feed, "platforms");
    const Json* entry = platforms && platforms->is_object() ? field(*platforms, kUpdatePlatform) : nullptr;
    if (!entry || !entry->is_object())
        return fail(std::string("o feed de atualização não tem pacote para ") + kUpdatePlatform);
    const Json* url = field(*entry, "url");
    if (!url || !url->is_string() || url->get_ref<const std::string&>().empty())
        return fail("feed de atualização inválido: pacote sem `url`");
    found.url = url->get<std::string>();
    // A missing signature is no error at this point; UpdaterFacility::run_install refuses the
    // package later.
    if (const Json* signature = field(*entry, "signature"); signature && signature->is_string())
        found.signature = signature->get<std::string>();
    return std::optional<FoundUpdate>(std::move(found));
}

}  // namespace mv::shell
