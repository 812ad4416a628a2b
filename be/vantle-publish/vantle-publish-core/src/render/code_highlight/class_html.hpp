#pragma once
// Class-based HTML from scope operations: a span per scope with its atoms prefixed "syn-",
// spans that stay empty removed, text escaped.

#include <string>
#include <string_view>
#include <vector>

namespace vantle_publish_core::render::code_highlight {

class ClassHtmlWriter {
public:
    void reserve(std::size_t bytes) { out_.reserve(bytes); }
    void text(std::string_view text);
    void open(std::string_view scope);
    void close();
    // Closes every span still open and hands over the markup.
    std::string finish() &&;

private:
    struct Open {
        std::size_t tag_start;
        std::size_t tag_end;
    };
    std::string out_;
    std::vector<Open> open_;
};

}  // namespace vantle_publish_core::render::code_highlight
