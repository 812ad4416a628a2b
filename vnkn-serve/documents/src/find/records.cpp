/*
 * Describes the find and replace records to the JSON form library, tying each key to the member
 * that holds its value. The unnamed type_identity argument carries no data and only selects the
 * overload for a type. Each description is a function-local static, built on the first call and
 * shared by later ones, so the returned reference stays valid while the program runs. The key is
 * the string, not the member's name: matched_words travels as "matchedWords".
 */
#include "vnkn_serve/find/records.hpp"

namespace vnkn_serve::find {

namespace form = base::json::form;

// Which optional members are set depends on the path a hit took. The readable search sets the text
// and source offsets and the role on each hit, but host_range only when the mapping gives a usable
// link range. A position-mode replace sets exclude on each hit, true or false, and replaced only
// when there is a preview template.
const form::Record<MatchedItem>& form_record(std::type_identity<MatchedItem>) {
    static const form::Record<MatchedItem> r{
        "MatchedItem",
        {
            form::required<&MatchedItem::summary>("summary"),
            form::required<&MatchedItem::matched_words>("matchedWords"),
            form::required<&MatchedItem::start>("start"),
            form::required<&MatchedItem::end>("end"),
            form::defaulted<&MatchedItem::line>("line").describe(
                "1-based line (for editor jump) — always source coordinates"),
            form::defaulted<&MatchedItem::column>("column").describe(
                "1-based column (Unicode scalar index on the line)"),
            form::optional<&MatchedItem::replaced>("replaced").omit_empty(),
            form::optional<&MatchedItem::exclude>("exclude").omit_empty(),
            form::optional<&MatchedItem::text_start>("textStart")
                .describe("Readable domain: text-space offsets (same as start/end when domain=readable)")
                .omit_empty(),
            form::optional<&MatchedItem::text_end>("textEnd").omit_empty(),
            form::optional<&MatchedItem::source_start>("sourceStart")
                .describe("Readable domain: source UTF-8 byte range for locate / block pulse")
                .omit_empty(),
            form::optional<&MatchedItem::source_end>("sourceEnd").omit_empty(),
            form::optional<&MatchedItem::host_range>("hostRange")
                .describe("Hidden hits: host element source range `[from, to)`")
                .omit_empty(),
            form::optional<&MatchedItem::role>("role").omit_empty(),
        }};
    return r;
}

// One file with its hits. A search gives no such item for a file without hits, and a position-mode
// replace gives none when every hit left after the change is excluded.
const form::Record<FoundedItem>& form_record(std::type_identity<FoundedItem>) {
    static const form::Record<FoundedItem> r{"FoundedItem",
                                             {
                                                 form::required<&FoundedItem::path>("path"),
                                                 form::required<&FoundedItem::matched>("matched"),
                                             }};
    return r;
}

const form::Record<FindOut>& form_record(std::type_identity<FindOut>) {
    static const form::Record<FindOut> r{"FindOut", {form::required<&FindOut::items>("items")}};
    return r;
}

const form::Record<SkippedFile>& form_record(std::type_identity<SkippedFile>) {
    static const form::Record<SkippedFile> r{"SkippedFile",
                                             {
                                                 form::required<&SkippedFile::path>("path"),
                                                 form::required<&SkippedFile::reason>("reason").describe(
                                                     "\"changed\": the file changed on disk after it was read"),
                                             }};
    return r;
}

// replace_in_files creates the skipped list on the first file it has to leave alone, so a run
// without one leaves the member unset rather than holding an empty list. With three files listed
// and the second changed meanwhile, skipped holds one entry and the other two are still processed.
const form::Record<ReplaceOut>& form_record(std::type_identity<ReplaceOut>) {
    static const form::Record<ReplaceOut> r{
        "ReplaceOut",
        {
            form::required<&ReplaceOut::items>("items"),
            form::optional<&ReplaceOut::skipped>("skipped")
                .describe("files left as they were because they changed while the replace ran")
                .omit_empty(),
        }};
    return r;
}

const form::Record<PreviewOut>& form_record(std::type_identity<PreviewOut>) {
    static const form::Record<PreviewOut> r{"PreviewOut", {form::required<&PreviewOut::items>("items")}};
    return r;
}

}  // namespace vnkn_serve::find
