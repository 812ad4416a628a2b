#pragma once
// Fixtures of the static export tests: a workspace with a small theme and a few notes, the private
// server's port as the preview log names it.

#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

#include "workspace_fixture.hpp"

namespace test_support {

// A workspace whose site has a home page listing the posts and one page per note; the preview
// theme is the default one, "paper".
class ExportWorkspace : public TempWorkspace {
public:
    explicit ExportWorkspace(int notes = 2, const std::string& post_template = kPostTemplate) {
        write("__vantle/vantle.yaml", "config:\n  title: Site\n");
        write("__vantle/theme/paper/vantle-theme.yaml",
              "name: paper\nversion: 1.0.0\nrepository: https://example.com/paper\ndefault_template: post.html\n");
        write("__vantle/theme/paper/templates/index.html",
              "<title>Home</title>{% set r = posts() %}{% for p in r.items %}<a href=\"{{ p.url_path }}\">"
              "{{ p.title }}</a>{% endfor %}");
        write("__vantle/theme/paper/templates/post.html", post_template);
        write("__vantle/theme/paper/assets/site.css", "body{}");
        for (int i = 0; i < notes; ++i) add_note("n" + std::to_string(i));
    }

    void add_note(const std::string& id, const std::string& front = "") const {
        write(id + ".md", "---\nid: " + id + "\ntitle: " + id + "\n" + front + "---\nThe note " + id + ".\n");
    }
    void configure(const std::string& quillo_json) const { write("__vantle/quillo/quillo.json", quillo_json); }
    std::filesystem::path dist() const { return path() / "__vantle/dist"; }

    static constexpr const char* kPostTemplate =
        "<title>{{ __post.title }}</title><div class=\"markdown-body\">{{ __post.title }}</div>";
};

// The port of the last preview server the preview log saw start.
inline std::optional<std::uint16_t> last_preview_port(const Api& api) {
    const std::string lines = api.get("/preview/log/snapshot").body;
    const std::string marker = "preview listening";
    const std::size_t at = lines.rfind(marker);
    if (at == std::string::npos) return std::nullopt;
    const std::string host = "127.0.0.1:";
    const std::size_t addr = lines.find(host, at);
    if (addr == std::string::npos) return std::nullopt;
    return static_cast<std::uint16_t>(std::stoul(lines.substr(addr + host.size())));
}

}  // namespace test_support
