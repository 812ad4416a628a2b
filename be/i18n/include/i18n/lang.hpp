#pragma once
// Language packs in memory: the texts of every language, built once and then shared read-only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "base/hash/string_map.hpp"
#include "i18n/source.hpp"

namespace i18n::lang {

// Key to translated text, for one language.
using LangMessage = base::hash::StringMap<std::string>;
// Language code (compared byte for byte) to its texts.
using MessagesByLanguage = base::hash::StringMap<LangMessage>;

struct LangBundle {
    // Reads every pack file of the source; the first failure ends the load.
    static base::Result<std::shared_ptr<const LangBundle>> create(const source::LangSource& source);

    // The text of the key in exactly that language.
    std::optional<std::string_view> text(std::string_view key, std::string_view language) const;
    // The first text found in the language, the fallback language, then "_default".
    std::optional<std::string_view> text_with_fallback(std::string_view key, std::string_view language,
                                                       std::string_view fallback_language) const;

    MessagesByLanguage messages;
};

// Adds the texts to the language (made when missing); a key it has already takes the new text.
void merge_lang_message(LangBundle& bundle, std::string_view language, LangMessage message);

// The sections of a Markdown pack: each level-1 heading names a key, the source below it up to
// the next level-1 heading is its text. With a namespace the key is "{namespace}: {heading}".
LangMessage load_pack(std::string_view markdown, std::optional<std::string_view> namespace_);

}  // namespace i18n::lang
