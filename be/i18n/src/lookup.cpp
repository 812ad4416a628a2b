/*
 * Finds a text in two steps, first the map of the language and then the key in it, and merges new
 * texts into those maps. Both the fallback search and the free text() go through
 * LangBundle::text().
 */
#include "i18n/lang.hpp"
#include "i18n/text.hpp"

namespace i18n {
namespace lang {

std::optional<std::string_view> LangBundle::text(std::string_view key, std::string_view language) const {
    auto texts = messages.find(language);
    if (texts == messages.end()) return std::nullopt;
    auto found = texts->second.find(key);
    if (found == texts->second.end()) return std::nullopt;
    // The view points into the stored string, so it must not outlive the bundle.
    return found->second;
}

std::optional<std::string_view> LangBundle::text_with_fallback(std::string_view key, std::string_view language,
                                                               std::string_view fallback_language) const {
    // An empty text counts as found; only a missing entry moves the search on.
    for (std::string_view code : {language, fallback_language, std::string_view("_default")})
        if (auto found = text(key, code)) return found;
    return std::nullopt;
}

void merge_lang_message(LangBundle& bundle, std::string_view language, LangMessage message) {
    auto texts = bundle.messages.find(language);
    if (texts == bundle.messages.end()) {
        bundle.messages.emplace(std::string(language), std::move(message));
        return;
    }
    // Extracted nodes let the key be moved too, which plain iteration over const keys would not.
    while (!message.empty()) {
        auto entry = message.extract(message.begin());
        texts->second.insert_or_assign(std::move(entry.key()), std::move(entry.mapped()));
    }
}

}  // namespace lang

std::string text(const lang::LangBundle& bundle, std::string_view key, std::string_view language) {
    return std::string(bundle.text(key, language.empty() ? std::string_view("default") : language).value_or(key));
}

}  // namespace i18n
