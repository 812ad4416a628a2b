#pragma once
// Class-based HTML from scope operations: a span per scope with its atoms prefixed "syn-",
// spans that stay empty removed, text escaped.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vantle_publish_core/render/code_highlight/syntax_set.hpp"

namespace vantle_publish_core::render::code_highlight {

class ClassHtmlWriter : public ScopeSink {
public:
    void reserve(std::size_t bytes) { out_.reserve(bytes); }
    void text(std::string_view text) override;
    void open(std::string_view scope) override;
    void close() override;
    // Closes every span still open and hands over the markup.
    std::string finish() &&;

private:
    struct Open {
        std::size_t tag_start;
        std::size_t tag_end;
    };
    struct Tag {
        std::string scope;
        std::string html;
    };
    void append_escaped(std::string& to, std::string_view text);
    std::string out_;
    std::vector<Open> open_;
    // Opening tags by where the scope text lives (scopes mostly come from one grammar's storage).
    std::unordered_map<const char*, Tag> tags_;
};

}  // namespace vantle_publish_core::render::code_highlight
