/*
 * Serves a fixed two-file page from memory: an HTML document and the stylesheet it links. Paths
 * are matched exactly, leading slash included, and any other path, "/" among them, yields no
 * asset.
 */
#include "shell/placeholder_assets.h"

namespace mv::shell {

namespace {

// Without 'unsafe-inline' the browser ignores inline styles, so the page's style has to stay in a
// file of its own.
constexpr char kPolicy[] = "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:";

constexpr char kIndex[] = R"(<!doctype html>
<html lang="pt-BR">
<head><meta charset="utf-8"><title>Mirevalta</title><link rel="stylesheet" href="placeholder.css"></head>
<body><main><h1>Mirevalta</h1><p>O cliente web ainda não faz parte desta compilação.</p></main></body>
</html>
)";

constexpr char kStyle[] =
    "html,body{margin:0;height:100%;background:#14161c;color:#e8e8ee;font-family:sans-serif}"
    "main{display:flex;flex-direction:column;align-items:center;justify-content:center;"
    "height:100%}";

class PlaceholderAssets final : public manifest::AssetSource {
  public:
    std::optional<manifest::Asset> get(std::string_view path) const override {
        if (path == "/index.html") return manifest::Asset{kIndex, "text/html; charset=utf-8", kPolicy};
        // Only the HTML document carries the policy; the stylesheet is sent with none.
        if (path == "/placeholder.css")
            return manifest::Asset{kStyle, "text/css; charset=utf-8", std::nullopt};
        return std::nullopt;
    }
};

}  // namespace

std::unique_ptr<manifest::AssetSource> placeholder_assets() {
    return std::make_unique<PlaceholderAssets>();
}

}  // namespace mv::shell
