/*
 * Maps option names to option sets through one table, which both the lookup by name and the set of
 * all options read.
 */
#include "md_parser/options.hpp"

#include <array>
#include <utility>

namespace md_parser {
namespace {

// A new row needs the array size raised with it; a size larger than the rows would leave a
// nameless entry that all() inserts too.
constexpr std::array<std::pair<std::string_view, Option>, 15> kNames{{
    {"tables", Option::Tables},
    {"footnotes", Option::Footnotes},
    {"strikethrough", Option::Strikethrough},
    {"tasklists", Option::TaskLists},
    {"smart-punctuation", Option::SmartPunctuation},
    {"heading-attributes", Option::HeadingAttributes},
    {"yaml-metadata", Option::YamlStyleMetadataBlocks},
    {"plus-metadata", Option::PlusesDelimitedMetadataBlocks},
    {"old-footnotes", Option::OldFootnotes},
    {"math", Option::Math},
    {"alerts", Option::GfmAlerts},
    {"definition-list", Option::DefinitionList},
    {"superscript", Option::Superscript},
    {"subscript", Option::Subscript},
    {"wikilinks", Option::WikiLinks},
}};

}  // namespace

Options Options::all() noexcept {
    Options options;
    for (const auto& [name, option] : kNames) options.insert(option);
    return options;
}

// Built from all(), so an option added to kNames is included here as well unless it is also
// removed.
Options Options::note_extensions() noexcept { return Options::all().remove(Option::SmartPunctuation); }

std::optional<Options> Options::from_name(std::string_view name) noexcept {
    if (name == "none") return Options::none();
    if (name == "all") return Options::all();
    // This name stands for two options, so it can't be a kNames row, which holds one.
    if (name == "metadata") return Option::YamlStyleMetadataBlocks | Option::PlusesDelimitedMetadataBlocks;
    for (const auto& [known, option] : kNames) {
        if (known == name) return Options(option);
    }
    // Matching is exact and case-sensitive: "Tables" ends here, while "tables" is found.
    return std::nullopt;
}

// Written by hand, not built from kNames: keep it in step with the table and from_name()'s special
// names.
std::string_view Options::names_help() noexcept {
    return "none, all, tables, footnotes, strikethrough, tasklists, smart-punctuation, heading-attributes, "
           "yaml-metadata, plus-metadata, metadata, old-footnotes, math, alerts, definition-list, superscript, "
           "subscript, wikilinks";
}

}  // namespace md_parser
