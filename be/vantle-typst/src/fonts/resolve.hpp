#pragma once
// The text font families of a PDF export: explicit families, or the user's installed fonts (the
// desktop application's font manifest and font index below the work folder) chosen by locale,
// with the platform's CJK defaults between them.

#include "vantle_typst/options.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base::json {
class Value;
}

namespace vantle_typst::fonts::resolve {

// Family name to locale tags (lower case); families in byte order of their names.
using FamilyMap = std::map<std::string, std::vector<std::string>>;

struct ManifestEntry {
    FamilyMap families;
    bool supporting = false;
};

// Font id to its families, from the font index.
using FontIndex = std::map<std::string, FamilyMap>;

enum class Platform : std::uint8_t { MacOs, Windows, Linux, Other };

// The platform this program runs on.
Platform running_platform();

// The locale tag of the environment (LC_ALL, then LC_MESSAGES, then LANG): "zh_TW.UTF-8" gives
// "zh-tw"; unset, empty, "C" and "POSIX" give none.
std::optional<std::string> platform_locale();

// An object of family name to array of locale tags; anything else gives an empty map.
FamilyMap parse_families_map(const base::json::Value* value);

// The entry's own families, else the index's for the id, else none.
FamilyMap entry_families(const std::string& id, const ManifestEntry& entry, const FontIndex& index);

// The family for the locale (exact tag, then its primary subtag, then "en", then the first).
std::optional<std::string> pick_family_for_locale(const FamilyMap& families, std::string_view locale);

// The platform's three CJK families for a Chinese (Traditional or Simplified), Japanese or
// Korean locale; none for other locales.
std::vector<std::string> system_font_defaults_for_locale(std::string_view locale, Platform platform);
std::vector<std::string> system_font_defaults_for_locale(std::string_view locale);

// Appends the name unless it is empty or already there.
void push_unique(std::vector<std::string>& list, std::string_view name);

// The resolved family list of the options (explicit families unchanged).
std::vector<std::string> resolve_font_family_names(const options::PdfRenderOptions& options);

}  // namespace vantle_typst::fonts::resolve
