/*
 * Works out an ordered list of font families from the render options, the fonts recorded under the
 * work folder and the platform's defaults. The locale picks one family per font and the row of
 * system fonts. Two JSON files supply the installed fonts and, for those without families of their
 * own, an index to look them up in. Files or members that are missing or of the wrong type only
 * shorten the list; they raise no error.
 */
#include "fonts/resolve.hpp"

#include "base/json/reader.hpp"
#include "base/json/value.hpp"
#include "base/text/case.hpp"
#include "base/text/white_space.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vantle_typst::fonts::resolve {

namespace {

// Unreadable or malformed files count as empty.
base::json::Value read_json(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    auto value = base::json::parse(text.str());
    return value ? std::move(*value) : base::json::Value{};
}

using Row = std::array<const char*, 3>;

enum class Group : std::uint8_t { Traditional, Simplified, Japanese, Korean };

// A row holds three names in order of preference, or three nulls when the platform has no row, so
// callers test the first entry.
Row row_for(Group group, Platform platform) {
    switch (platform) {
        case Platform::MacOs:
            switch (group) {
                case Group::Traditional: return {"PingFang TC", "Heiti TC", "Songti TC"};
                case Group::Simplified: return {"PingFang SC", "Hiragino Sans GB", "Songti SC"};
                case Group::Japanese: return {"Hiragino Sans", "Hiragino Kaku Gothic ProN", "YuGothic"};
                case Group::Korean: return {"Apple SD Gothic Neo", "AppleGothic", "NanumGothic"};
            }
            break;
        case Platform::Windows:
            switch (group) {
                case Group::Traditional: return {"Microsoft JhengHei UI", "Microsoft JhengHei", "PMingLiU"};
                case Group::Simplified: return {"Microsoft YaHei UI", "Microsoft YaHei", "SimSun"};
                case Group::Japanese: return {"Yu Gothic UI", "Yu Gothic", "Meiryo"};
                case Group::Korean: return {"Malgun Gothic", "Malgun Gothic Semilight", "Dotum"};
            }
            break;
        case Platform::Linux:
            switch (group) {
                case Group::Traditional: return {"Noto Sans CJK TC", "Source Han Sans TC", "WenQuanYi Micro Hei"};
                case Group::Simplified: return {"Noto Sans CJK SC", "Source Han Sans SC", "WenQuanYi Micro Hei"};
                case Group::Japanese: return {"Noto Sans CJK JP", "Source Han Sans JP", "IPAPGothic"};
                case Group::Korean: return {"Noto Sans CJK KR", "Source Han Sans KR", "NanumGothic"};
            }
            break;
        case Platform::Other: break;
    }
    return {nullptr, nullptr, nullptr};
}

}  // namespace

Platform running_platform() {
#if defined(__APPLE__)
    return Platform::MacOs;
#elif defined(_WIN32)
    return Platform::Windows;
#elif defined(__linux__)
    return Platform::Linux;
#else
    return Platform::Other;
#endif
}

// The first variable with a value decides, in the order POSIX gives them. "de_DE.UTF-8" becomes
// "de-de", the form the family tags are compared with.
std::optional<std::string> platform_locale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string_view text(value);
        // The C and POSIX locales name no language. They end the search instead of passing on to
        // the next variable, because a set LC_ALL overrides LANG.
        if (text == "C" || text == "POSIX" || text.starts_with("C.") || text.starts_with("POSIX."))
            return std::nullopt;
        // Cuts off the character set and the modifier: "sr_RS@latin" leaves "sr_RS". A value such
        // as ".UTF-8" leaves nothing and counts as no locale.
        text = text.substr(0, text.find_first_of(".@"));
        if (text.empty()) return std::nullopt;
        std::string tag = base::text::ascii_lowercase(text);
        std::replace(tag.begin(), tag.end(), '_', '-');
        return tag;
    }
    return std::nullopt;
}

FamilyMap parse_families_map(const base::json::Value* value) {
    FamilyMap map;
    if (!value || !value->is_object()) return map;
    for (const auto& [family, tags] : value->as_object()) {
        // The entry is made before the tags are checked, so a family without a tag list stays in
        // the map with no tags and can still be picked as the last resort.
        std::vector<std::string>& list = map[family];
        if (!tags.is_array()) continue;
        for (const auto& tag : tags.as_array())
            if (tag.is_string()) list.push_back(base::text::ascii_lowercase(tag.as_string()));
    }
    return map;
}

// Families in the manifest entry win over the index. When neither has any, the empty map makes
// pick_family_for_locale return none.
FamilyMap entry_families(const std::string& id, const ManifestEntry& entry, const FontIndex& index) {
    if (!entry.families.empty()) return entry.families;
    if (auto it = index.find(id); it != index.end()) return it->second;
    return {};
}

std::optional<std::string> pick_family_for_locale(const FamilyMap& families, std::string_view locale) {
    if (families.empty()) return std::nullopt;
    const std::string lower = base::text::ascii_lowercase(locale);
    const std::string primary = lower.substr(0, lower.find('-'));
    // The wanted tag is the outer loop, so an exact match in a later family beats a looser one in
    // an earlier family. For "pt-BR" the rounds are "pt-br", "pt" and "en".
    for (const std::string& wanted : {lower, primary, std::string("en")}) {
        for (const auto& [family, tags] : families)
            if (std::find(tags.begin(), tags.end(), wanted) != tags.end()) return family;
    }
    // No tag matched, so the map's first family stands in; the map is known not to be empty here.
    return families.begin()->first;
}

std::vector<std::string> system_font_defaults_for_locale(std::string_view locale, Platform platform) {
    if (locale.size() <= 1) return {};
    const std::string l = base::text::ascii_lowercase(locale);
    std::optional<Group> group;
    // The Traditional prefixes must be tested before plain "zh", which would match them too:
    // "zh-hant-hk" is Traditional, "zh-cn" and "zh" are Simplified.
    if (l.starts_with("zh-tw") || l.starts_with("zh-hk") || l.starts_with("zh-hant"))
        group = Group::Traditional;
    else if (l.starts_with("zh"))
        group = Group::Simplified;
    else if (l.starts_with("ja"))
        group = Group::Japanese;
    else if (l.starts_with("ko"))
        group = Group::Korean;
    if (!group) return {};
    const Row row = row_for(*group, platform);
    // Without a row the names are null, and building strings from them would be undefined.
    if (!row[0]) return {};
    return {row.begin(), row.end()};
}

std::vector<std::string> system_font_defaults_for_locale(std::string_view locale) {
    return system_font_defaults_for_locale(locale, running_platform());
}

void push_unique(std::vector<std::string>& list, std::string_view name) {
    if (name.empty() || std::find(list.begin(), list.end(), name) != list.end()) return;
    list.emplace_back(name);
}

// Earlier steps have priority, since push_unique keeps the first place of a name: the chosen font,
// one family from each other font that is not supporting, the system defaults, then whatever
// families are left.
std::vector<std::string> resolve_font_family_names(const options::PdfRenderOptions& options) {
    // Families given outright are returned as they are, without removing duplicates or reading any
    // file.
    if (!options.font_families.empty()) return options.font_families;

    std::string locale;
    if (options.locale) locale = std::string(base::text::trim(*options.locale));
    // A locale option that is absent or only white space falls back to the environment; without
    // one there either, the locale stays empty and family picking goes by "en" or the first
    // family.
    if (locale.empty()) locale = platform_locale().value_or("");
    locale = base::text::ascii_lowercase(locale);

    // A std::map keeps the fonts sorted by id, so the result does not depend on their order in the
    // manifest.
    std::map<std::string, ManifestEntry> installed;
    FontIndex index;
    if (options.work_dir) {
        const base::json::Value manifest = read_json(*options.work_dir / "user" / "fonts" / "manifest.json");
        if (const base::json::Value* fonts = manifest.find("installed"); fonts && fonts->is_object()) {
            for (const auto& [id, entry] : fonts->as_object()) {
                const base::json::Value* supporting = entry.find("supporting");
                // Only a literal true marks a font as supporting; a missing member or another type
                // counts as false.
                installed[id] = ManifestEntry{parse_families_map(entry.find("families")),
                                              supporting && supporting->is_bool() && supporting->as_bool()};
            }
        }
        const base::json::Value font_index = read_json(*options.work_dir / "cache" / "fonts-index.json");
        if (const base::json::Value* items = font_index.find("items"); items && items->is_array()) {
            for (const auto& item : items->as_array()) {
                const base::json::Value* id = item.find("id");
                if (!id || !id->is_string()) continue;
                FamilyMap families = parse_families_map(item.find("families"));
                // Items without families are left out, since an index entry is of use only for the
                // families it holds.
                if (!families.empty()) index[id->as_string()] = std::move(families);
            }
        }
    }

    std::vector<std::string> result;
    if (options.font_id) {
        // A chosen id that is not installed adds nothing, and the later steps fill the list.
        if (auto it = installed.find(*options.font_id); it != installed.end())
            if (auto family = pick_family_for_locale(entry_families(it->first, it->second, index), locale))
                push_unique(result, *family);
    }
    for (const auto& [id, entry] : installed) {
        // Supporting fonts wait for the last pass, behind the system defaults. The chosen font was
        // handled above, even if it is a supporting one.
        if (entry.supporting || (options.font_id && id == *options.font_id)) continue;
        if (auto family = pick_family_for_locale(entry_families(id, entry, index), locale))
            push_unique(result, *family);
    }
    if (options.load_system_fonts)
        for (const auto& family : system_font_defaults_for_locale(locale)) push_unique(result, family);
    // Adds the families the locale did not pick, and those of supporting fonts. If a font has
    // families A and B and A was picked above, only B is new here and goes to the end.
    for (const auto& [id, entry] : installed)
        for (const auto& [family, tags] : entry_families(id, entry, index)) push_unique(result, family);
    return result;
}

}  // namespace vantle_typst::fonts::resolve
