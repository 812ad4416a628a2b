/*
 * Highlights code as HTML, either for one string or for the code blocks of a document, which goes
 * through the same string path. A result is looked up under a hash of language and code first; on
 * a miss the language name is normalized, a syntax is chosen, and the markup is made and stored.
 * The set of syntaxes is shared between threads: readers hold its lock shared, and adding a
 * grammar takes it exclusively.
 */
#include "vantle_publish_core/render/code_highlight/code_highlight.hpp"

#include <mutex>
#include <shared_mutex>

#include "base/cache/cache.hpp"
#include "base/hash/digest.hpp"
#include "base/html/selector.hpp"
#include "base/text/white_space.hpp"
#include "render/code_highlight/lang_map.hpp"
#include "vantle_markdown/dom.hpp"

namespace vantle_publish_core::render::code_highlight {

namespace {

constexpr std::size_t result_cache_entries = 4096;
constexpr std::string_view plain_text_name = "Plain Text";

// Built on first use and reused afterwards; initialization of a local static is thread-safe.
const base::html::Selector& pre_code_selector() {
    static const base::html::Selector selector = base::html::Selector::fixed("pre > code");
    return selector;
}

std::string cache_key(std::optional<std::string_view> language, std::string_view code) {
    base::hash::Digest digest(base::hash::Algorithm::Sha256);
    // The explicit length keeps the NUL, which a view made from the bare literal would drop. The
    // NUL after the language likewise separates it from the code, so "c" with "pp" and "cp" with
    // "p" hash differently.
    digest.update(std::string_view("class\0", 6));
    digest.update(language.value_or(std::string_view()));
    digest.update(std::string_view("\0", 1));
    digest.update(code);
    return digest.finish_hex();
}

std::string code_class(std::optional<std::string_view> current) {
    if (!current || current->empty()) {
        return "syn-code";
    }
    // A class that already carries the marker is returned as it is, so processing a document again
    // does not repeat it. Otherwise "language-cpp" becomes "syn-code language-cpp".
    if (current->find("syn-code") != std::string_view::npos) {
        return std::string(*current);
    }
    return "syn-code " + std::string(*current);
}

}  // namespace

#ifndef QUILLO_TM_GRAMMARS_DIR
#error "QUILLO_TM_GRAMMARS_DIR names the folder of the installed TextMate grammars"
#endif

std::filesystem::path builtin_grammar_dir() { return QUILLO_TM_GRAMMARS_DIR; }

struct CodeHighlightEngine::Impl {
    Impl(CodeHighlightEngineOptions options, std::unique_ptr<SyntaxProvider> provider)
        : results(base::cache::Limits(result_cache_entries)),
          provider(std::move(provider)),
          syntaxes(SyntaxSet::with_builtin(options.grammar_dir)),
          aliases(lang_map::alias_table()),
          limits(options.limits) {}

    base::cache::Cache<std::string, std::string> results;
    std::unique_ptr<SyntaxProvider> provider;
    // Guards the syntax set, not the provider or the result cache.
    mutable std::shared_mutex syntaxes_lock;
    SyntaxSet syntaxes;
    lang_map::AliasTable aliases;
    HighlightLimits limits;

    // The syntax for a language name, taking one from the provider when the set has none.
    std::optional<SyntaxSet::SyntaxId> choose(const std::string& name) {
        {
            std::shared_lock lock(syntaxes_lock);
            // A hit on the plain text syntax does not count here, so the provider still gets its
            // chance to supply a real grammar.
            if (auto id = syntaxes.find_by_token(name); id && syntaxes.name(*id) != plain_text_name) {
                return id;
            }
        }
        if (provider) {
            // The provider runs with no lock held, so a slow one does not block other threads that
            // are highlighting.
            if (auto grammar = provider->provide(name)) {
                std::unique_lock lock(syntaxes_lock);
                // Another thread may have added the same syntax since the first lookup, so the set
                // is asked again under the exclusive lock.
                auto id = syntaxes.find_by_token(name);
                if (!id || syntaxes.name(*id) == plain_text_name) {
                    syntaxes.add(std::move(*grammar));
                }
            }
        }
        std::shared_lock lock(syntaxes_lock);
        // Looks the name up afresh, which also covers a provider that had nothing; the plain text
        // syntax is accepted at this point.
        return syntaxes.find_by_token(name);
    }
};

CodeHighlightEngine::CodeHighlightEngine(CodeHighlightEngineOptions options, std::unique_ptr<SyntaxProvider> provider)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(provider))) {}

CodeHighlightEngine::~CodeHighlightEngine() = default;

std::optional<std::string> CodeHighlightEngine::highlight_for_html_with(std::optional<std::string_view> language,
                                                                        std::string_view code) {
    const std::string key = cache_key(language, code);
    if (auto hit = impl_->results.get(key)) {
        return hit;
    }
    std::optional<SyntaxSet::SyntaxId> syntax;
    const std::string name = language ? lang_map::normalize_lang_token(*language, impl_->aliases) : std::string();
    if (!name.empty()) {
        syntax = impl_->choose(name);
        if (!syntax) {
            // Failures are not cached, so a later call can succeed once a grammar for the name has
            // been added.
            return std::nullopt;
        }
    }
    Result<std::string> html = [&] {
        // The lock is held for the whole highlighting run, because the syntaxes in use must not
        // change under it. Without a language name the plain text syntax is used.
        std::shared_lock lock(impl_->syntaxes_lock);
        return impl_->syntaxes.highlight_html(syntax.value_or(impl_->syntaxes.plain_text()), code, impl_->limits);
    }();
    if (!html) {
        return std::nullopt;
    }
    impl_->results.insert(key, *html);
    return std::move(*html);
}

void CodeHighlightEngine::process_doc_pre_code_with(base::html::Dom& doc) {
    struct Block {
        base::html::NodeId code;
        std::string text;
        std::optional<std::string> language;
    };
    // Text and language are gathered for the selected blocks before any is rewritten, so replacing
    // markup cannot disturb the selection.
    std::vector<Block> blocks;
    for (base::html::NodeId id : pre_code_selector().select(doc, doc.root())) {
        if (auto meta = vantle_markdown::element_attr(doc, id, "data-meta"); meta && !base::text::trim(*meta).empty()) {
            continue;
        }
        auto language = vantle_markdown::fenced_code_language(doc, id);
        if (language && (language->starts_with("macro/") || language->starts_with("dcard/"))) {
            continue;
        }
        blocks.push_back(Block{id, vantle_markdown::inner_text(doc, id), std::move(language)});
    }
    for (Block& block : blocks) {
        auto html = highlight_for_html_with(
            block.language ? std::optional<std::string_view>(*block.language) : std::nullopt, block.text);
        if (!html) {
            // Without a result the block keeps its content and its class.
            continue;
        }
        if (doc.is_element(block.code)) {
            vantle_markdown::set_attr(doc, block.code, "class",
                                      code_class(vantle_markdown::element_attr(doc, block.code, "class")));
        }
        vantle_markdown::set_inner_html(doc, block.code, std::move(*html));
    }
}

void CodeHighlightEngine::add_syntax(Grammar grammar) {
    std::unique_lock lock(impl_->syntaxes_lock);
    impl_->syntaxes.add(std::move(grammar));
}

bool is_server_code_highlight_enabled(const base::json::Object& config) {
    auto found = config.find("code_highlight");
    if (found == config.end() || !found->second.is_object()) {
        return false;
    }
    const base::json::Value* server = found->second.find("server");
    // Only a JSON true switches it on; a missing member or the string "true" counts as off.
    return server && server->is_bool() && server->as_bool();
}

}  // namespace vantle_publish_core::render::code_highlight
