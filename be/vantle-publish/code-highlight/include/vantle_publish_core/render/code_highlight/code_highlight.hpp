#pragma once
// Server-side highlighting of fenced code blocks: the engine of one publishing engine (grammars,
// result cache, alias table) and the document step that rewrites `pre > code` blocks.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/html/dom.hpp"
#include "base/json/value.hpp"
#include "vantle_publish_core/render/code_highlight/grammar.hpp"
#include "vantle_publish_core/render/code_highlight/syntax_set.hpp"

namespace vantle_publish_core::render::code_highlight {

// Where the built-in TextMate grammars were installed.
std::filesystem::path builtin_grammar_dir();

struct CodeHighlightEngineOptions {
    std::filesystem::path grammar_dir = builtin_grammar_dir();
    HighlightLimits limits;
};

// Asked for a language the syntax set does not know; may block (download). Called without any
// lock of the engine held; a grammar it returns is added under the exclusive lock.
class SyntaxProvider {
public:
    virtual ~SyntaxProvider() = default;
    // A grammar for the language, or none when it cannot be had.
    virtual std::optional<Grammar> provide(std::string_view language) = 0;
};

class CodeHighlightEngine {
public:
    explicit CodeHighlightEngine(CodeHighlightEngineOptions options = {},
                                 std::unique_ptr<SyntaxProvider> provider = nullptr);
    ~CodeHighlightEngine();
    CodeHighlightEngine(const CodeHighlightEngine&) = delete;
    CodeHighlightEngine& operator=(const CodeHighlightEngine&) = delete;

    // The block's markup, from the cache when the same token and code were highlighted before;
    // none when no grammar answers to the language or the highlighter failed.
    std::optional<std::string> highlight_for_html_with(std::optional<std::string_view> language, std::string_view code);

    // Rewrites every eligible `pre > code` block of the document; never fails.
    void process_doc_pre_code_with(base::html::Dom& doc);

    // Adds a grammar under the exclusive lock of the syntax set.
    void add_syntax(Grammar grammar);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// True exactly when `code_highlight.server` of the site configuration is the boolean true.
bool is_server_code_highlight_enabled(const base::json::Object& config);

}  // namespace vantle_publish_core::render::code_highlight
