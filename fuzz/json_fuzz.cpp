// Fuzzes the JSON reader and the request forms. The input is one text: parsed into a value,
// whose writing must parse back to the same value; and read as each of the sample request forms,
// and the query forms as a query string. A form read from the text must be read alike from the
// value, and write out as JSON that reads back to a form writing the same text. A broken rule
// aborts the run like a crash does.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json/form.hpp"
#include "base/json/reader.hpp"
#include "base/json/writer.hpp"
#include "json_sample_forms.hpp"

namespace {

namespace form = base::json::form;

constexpr std::size_t kMaxText = 64 * 1024;

[[noreturn]] void broken(std::string_view what, std::string_view text) {
    std::fprintf(stderr, "%.*s:\n%.*s\n", static_cast<int>(what.size()), what.data(), static_cast<int>(text.size()),
                 text.data());
    std::abort();
}

template <class R>
void read_as(std::string_view text, const base::json::Value* value) {
    auto record = form::read<R>(text);
    if (!record) return;
    // The text may repeat a key, which a form refuses and a value keeps once: only a form read
    // from the text must also be read from its value, alike.
    const std::string once = sample::written(*record);
    if (value) {
        auto from_value = form::from_value<R>(*value);
        if (!from_value || sample::written(*from_value) != once)
            broken("reading the text and reading its value disagree", text);
    }
    auto again = form::read<R>(once);
    if (!again) broken("a written form does not read back", once);
    if (written(*again) != once) broken("a form read back writes differently", once);
}

template <class... R>
void read_as_each(std::string_view text, const base::json::Value* value) {
    (read_as<R>(text, value), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxText) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = base::json::parse(text);
    if (value) {
        const std::string dumped = value->dump();
        auto back = base::json::parse(dumped);
        if (!back || *back != *value) broken("a written value does not read back the same", dumped);
    }
    read_as_each<sample::ListDirForm, sample::WriteFileForm, sample::GitSyncForm, sample::GitPathsForm,
                 sample::FindForm, sample::CompletionLinkForm, sample::FindPreviewForm, sample::ReplaceForm,
                 sample::LumoraPrepareAssetsForm, sample::QuilloConfig, sample::QuilloPutForm,
                 sample::RawFileQuery>(text, value ? &*value : nullptr);
    (void)form::read_query<sample::RawFileQuery>(text);
    (void)form::read_query<sample::ListDirForm>(text);
    return 0;
}
