// The index and manifest documents, read through the foundation's JSON forms (a repeated key is
// refused).

#include "base/json/form.hpp"
#include "vantle_publish_core/render/code_highlight/packages.hpp"

namespace vantle_publish_core::render::code_highlight::packages {

namespace form = base::json::form;

// The tag argument carries no data, just the type, so the overloads of this name are told apart by
// it. The static record is built on the first call and lives until the program ends, so the
// reference stays valid. An entry without "sha256" is still read, while one without
// "download_urls" is an error.
const form::Record<HighlightPackageIndexEntry>& form_record(std::type_identity<HighlightPackageIndexEntry>) {
    static const form::Record<HighlightPackageIndexEntry> record{
        "HighlightPackageIndexEntry",
        {
            form::required<&HighlightPackageIndexEntry::lang>("lang"),
            form::required<&HighlightPackageIndexEntry::version>("version"),
            form::required<&HighlightPackageIndexEntry::download_urls>("download_urls"),
            form::optional<&HighlightPackageIndexEntry::sha256>("sha256"),
        }};
    return record;
}

// An index needs both keys: a document that has "packages" but no "abi" is refused as a whole.
const form::Record<HighlightPackageIndex>& form_record(std::type_identity<HighlightPackageIndex>) {
    static const form::Record<HighlightPackageIndex> record{
        "HighlightPackageIndex",
        {
            form::required<&HighlightPackageIndex::abi>("abi"),
            form::required<&HighlightPackageIndex::packages>("packages"),
        }};
    return record;
}

// Of the five keys, only "scope" may be left out.
const form::Record<HighlightPackageManifest>& form_record(std::type_identity<HighlightPackageManifest>) {
    static const form::Record<HighlightPackageManifest> record{
        "HighlightPackageManifest",
        {
            form::required<&HighlightPackageManifest::name>("name"),
            form::required<&HighlightPackageManifest::version>("version"),
            form::required<&HighlightPackageManifest::abi>("abi"),
            form::required<&HighlightPackageManifest::syntax_file>("syntax_file"),
            form::optional<&HighlightPackageManifest::scope>("scope"),
        }};
    return record;
}

namespace {
// Shared by both parsers, so index and manifest failures are worded the same way.
template <class R>
Result<R> read_record(std::string_view text) {
    auto read = form::read<R>(text);
    if (!read) {
        // The failure is turned into text here because that takes the document itself as well as
        // the error.
        return base::err::fail(form::failure_text(text, read.error()));
    }
    // Moves the record out of the local result instead of copying its strings and lists.
    return std::move(*read);
}
}  // namespace

Result<HighlightPackageIndex> parse_index(std::string_view text) { return read_record<HighlightPackageIndex>(text); }
Result<HighlightPackageManifest> parse_manifest(std::string_view text) {
    return read_record<HighlightPackageManifest>(text);
}

}  // namespace vantle_publish_core::render::code_highlight::packages
