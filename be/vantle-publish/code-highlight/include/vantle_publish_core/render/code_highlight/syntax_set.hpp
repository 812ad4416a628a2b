#pragma once
// A set of grammars with lookup by token and class-based HTML output. Grammars of the built-in
// set are read and compiled on first use; the set is safe for concurrent lookups and highlighting,
// while `add` needs the caller's exclusive access.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "vantle_publish_core/render/code_highlight/grammar.hpp"

namespace vantle_publish_core::render::code_highlight {

// Bounds of one highlighting call: a grammar that needs more counts as a highlighter error.
struct HighlightLimits {
    unsigned long retry_limit_in_match = 1'000'000;
    unsigned long retry_limit_in_search = 10'000'000;
    std::chrono::milliseconds time_per_line{500};
    std::chrono::milliseconds time_per_call{5000};
    std::size_t max_context_depth = 512;
};

// Receives a highlighted text as scopes opening and closing around its pieces, in order.
class ScopeSink {
public:
    virtual ~ScopeSink() = default;
    virtual void open(std::string_view scope) = 0;
    virtual void close() = 0;
    virtual void text(std::string_view text) = 0;
};

class SyntaxSet {
public:
    using SyntaxId = std::size_t;

    // Only the syntax "Plain Text" (scope text.plain).
    SyntaxSet();
    // Plain Text and the grammars of the built-in table, read from `grammar_dir` on first use.
    static SyntaxSet with_builtin(std::filesystem::path grammar_dir);
    ~SyntaxSet();
    SyntaxSet(SyntaxSet&&) noexcept;
    SyntaxSet& operator=(SyntaxSet&&) noexcept;

    // A file extension first, then a syntax name, ASCII case ignored; the syntax added last wins.
    std::optional<SyntaxId> find_by_token(std::string_view token) const;
    SyntaxId plain_text() const;
    const std::string& name(SyntaxId id) const;
    std::size_t size() const;

    // Adds the grammar; later lookups find it ahead of older ones. Not concurrent with anything.
    void add(Grammar grammar);

    // The code as nested `span` elements whose classes name the scopes, each atom prefixed
    // "syn-"; lines keep their line feed and the parser state carries over between them.
    Result<std::string> highlight_html(SyntaxId id, std::string_view code, const HighlightLimits& limits = {}) const;

    // The same parse handed to `sink`; a text piece holds at most one line feed, at its end.
    Result<void> highlight_scopes(SyntaxId id, std::string_view code, ScopeSink& sink,
                                  const HighlightLimits& limits = {}) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantle_publish_core::render::code_highlight
