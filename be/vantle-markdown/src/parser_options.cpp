/*
 * Fixes the one set of Markdown syntax extensions for notes, built afresh on each call from
 * constants alone.
 */
#include "vantle_markdown/parser_options.hpp"

namespace vantle_markdown {

md_parser::Options note_extension_options() noexcept {
    using md_parser::Option;
    // Wrapping the first flag makes the left operand a set, to which each `|` adds one flag.
    return md_parser::Options(Option::Tables) | Option::OldFootnotes | Option::Strikethrough | Option::TaskLists |
           Option::HeadingAttributes | Option::YamlStyleMetadataBlocks | Option::PlusesDelimitedMetadataBlocks |
           Option::Math | Option::GfmAlerts | Option::DefinitionList | Option::Superscript | Option::Subscript |
           Option::WikiLinks;
}

}  // namespace vantle_markdown
