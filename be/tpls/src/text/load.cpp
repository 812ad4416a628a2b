/*
 * Loads a folder of templates into the engine. load_with_assets resolves the folder, walks
 * everything beneath it, names each file by its path relative to the root, prepares the source by
 * its ending and registers the whole set in one call. It then ties the engine's functions to a
 * shared context holding the folder, the custom sources and the manifests. The first failure ends
 * the load, so a caller gets a complete set or an error.
 */
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <system_error>

#include "base/embed/read_file.hpp"
#include "base/err/os_error.hpp"
#include "base/glob/glob.hpp"
#include "base/text/utf8.hpp"
#include "tpls/text/tpl_dir_source.hpp"
#include "vexa/register.hpp"

namespace tpls::text {
namespace {

namespace fs = std::filesystem;

// Compared with the end of the key, case included: "card.dcard.js" is loaded, while "app.js" and
// "A.HTML" are skipped.
constexpr std::string_view accepted_endings[] = {".html", ".sql", ".svg", ".dcard.yaml", ".dcard.js"};

bool accepted(std::string_view key) {
    for (std::string_view ending : accepted_endings) {
        if (key.ends_with(ending)) return true;
    }
    return false;
}

bool is_regular_file(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The key of `path` below the canonical folder `root`.
base::Result<std::string> template_key(const fs::path& root, const fs::path& path) {
    // Compares whole path components, so root "/t" matches "/t/a/b.html", giving "a/b.html", but
    // not "/tx/a.html".
    auto r = root.begin();
    auto p = path.begin();
    while (r != root.end() && p != path.end() && *r == *p) ++r, ++p;
    if (r == root.end()) {
        std::string key;
        for (; p != path.end(); ++p) {
            if (!key.empty()) key += '/';
            key += base::text::from_utf8_lossy(p->native());
        }
        return key;
    }
    // When the components differ, both paths are compared again as normalised text, which evens
    // out backslashes and device prefixes.
    auto norm_root = normalize_path_key(root.native());
    if (!norm_root) return std::unexpected(std::move(norm_root.error()));
    auto norm_path = normalize_path_key(path.native());
    if (!norm_path) return std::unexpected(std::move(norm_path.error()));
    // The added slash keeps root "/t" from matching "/tx".
    std::string prefix = *norm_root + "/";
    if (!norm_path->starts_with(prefix)) {
        return base::err::fail("template path outside templates dir: " + *norm_path + " (root " + *norm_root + ")");
    }
    return norm_path->substr(prefix.size());
}

// Files other than HTML are wrapped in a raw block so that the engine prints braces in SQL, SVG,
// YAML or script text instead of evaluating them.
std::string prepare(const std::string& key, std::string source) {
    if (key.ends_with(".html")) return rewrite_image_references(rewrite_translate_markers(source));
    return "{% raw %}" + source + "{% endraw %}";
}

}  // namespace

base::Result<std::string> normalize_path_key(std::string_view path) {
    if (!base::text::is_valid_utf8(path))
        return base::err::fail("invalid utf-8 path: " + base::text::from_utf8_lossy(path));
    std::string text(path);
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    // Runs after the backslashes are turned, so one test covers both spellings: "\\?\C:\t\"
    // becomes "//?/C:/t/" and ends as "C:/t".
    if (text.size() >= 4 && (text.starts_with("//?/") || text.starts_with("//./"))) text.erase(0, 4);
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

base::Result<LoadedTpls> TplDirSource::load_with_assets(std::optional<CustomContext> custom,
                                                        const base::embed::Embed* assets) const {
    std::error_code ec;
    // canonical fails when the folder does not exist, and it resolves links, so the keys are
    // measured from the real location.
    fs::path root = fs::canonical(dir(), ec);
    if (ec) {
        return std::unexpected(
            base::err::os_error(ec).context(base::text::from_utf8_lossy(dir())).context("invalid templates dir"));
    }
    const std::string& root_text = root.native();
    if (!base::text::is_valid_utf8(root_text)) return base::err::fail("invalid utf-8 templates path");
    std::string pattern_root = root_text;
    while (!pattern_root.empty() && (pattern_root.back() == '/' || pattern_root.back() == '\\'))
        pattern_root.pop_back();
    for (char& c : pattern_root) {
        if (c == '\\') c = '/';
    }
    auto walk = base::glob::Walk::open(base::glob::literal_pattern(pattern_root) + "/**/*");
    if (!walk) return std::unexpected(std::move(walk.error()).context("read templates dir failed"));

    std::map<std::string, std::string> templates;
    while (auto entry = walk->next()) {
        // Unlike the suffix search in SharedContext, an unreadable entry stops the load, so no
        // template goes missing silently.
        if (!*entry) return std::unexpected(std::move(entry->error()).context("read template failed"));
        const fs::path& path = **entry;
        auto key = template_key(root, path);
        if (!key) return std::unexpected(std::move(key.error()));
        // Filtered before reading, so folders and files with other endings are never opened as
        // text. The key is worked out first, so an entry outside the root fails the load even if
        // it would be skipped here.
        if (!is_regular_file(path.native()) || !accepted(*key)) continue;
        auto source = base::embed::read_text_file(path.native());
        if (!source) return std::unexpected(std::move(source.error()).context("read template content failed"));
        // Should two paths yield the same key, the one walked later replaces the earlier.
        templates.insert_or_assign(*key, prepare(*key, std::move(*source)));
    }

    ::vexa::Vexa engine;
    auto context = std::make_shared<shared_context::SharedContext>();
    context->custom = custom ? std::move(*custom) : CustomContext{};
    context->tpl_dir = root_text;
    if (!templates.empty()) {
        if (auto ok = engine.add_raw_templates(templates); !ok) {
            return std::unexpected(ok.error().to_base().context("parse templates failed"));
        }
    }
    if (assets) {
        if (auto ok = context->update_assets(*assets); !ok) return std::unexpected(std::move(ok.error()));
    }
    // The context is complete by now and becomes read-only; the registered functions and the
    // caller share the same object.
    std::shared_ptr<const shared_context::SharedContext> shared = std::move(context);
    return LoadedTpls{tpls::vexa::register_fn(std::move(engine), shared), shared};
}

}  // namespace tpls::text
