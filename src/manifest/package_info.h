#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mv::manifest {

struct SemanticVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre;    // pre-release identifiers, empty when none
    std::string build;  // build metadata, empty when none
    bool operator==(const SemanticVersion&) const = default;
};

// "MAJOR.MINOR.PATCH[-pre][+build]" with no leading zeros; nothing when the text is not one.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);
std::string to_string(const SemanticVersion& v);

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string crate_name;
};

}  // namespace mv::manifest
