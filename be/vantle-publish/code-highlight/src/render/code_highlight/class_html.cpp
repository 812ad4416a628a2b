/*
 * Builds HTML by appending to one string while scopes open and close. Each opening puts the tag's
 * start and end offsets on a stack, and the matching close compares the end with the current
 * length to see whether anything was written in between. Tags already built are kept for reuse.
 */
#include "render/code_highlight/class_html.hpp"

#include "md_parser/escape.hpp"

namespace vantle_publish_core::render::code_highlight {

void ClassHtmlWriter::append_escaped(std::string& to, std::string_view text) {
    md_parser::escape_html_and_apostrophe(to, text);
}

void ClassHtmlWriter::text(std::string_view text) { append_escaped(out_, text); }

void ClassHtmlWriter::open(std::string_view scope) {
    // The key is just an address, and "a" and "a.b" can begin at the same one, so the stored scope
    // is compared as well.
    Tag& tag = tags_[scope.data()];
    if (tag.html.empty() || tag.scope != scope) {
        tag.scope = scope;
        tag.html = "<span class=\"";
        bool first = true;
        while (!scope.empty()) {
            const std::size_t dot = scope.find('.');
            const std::string_view atom = scope.substr(0, dot);
            if (!atom.empty()) {
                if (!first) {
                    tag.html += ' ';
                }
                tag.html += "syn-";
                append_escaped(tag.html, atom);
                first = false;
            }
            if (dot == std::string_view::npos) {
                break;
            }
            scope.remove_prefix(dot + 1);
        }
        tag.html += "\">";
    }
    const std::size_t start = out_.size();
    out_ += tag.html;
    open_.push_back(Open{start, out_.size()});
}

void ClassHtmlWriter::close() {
    if (open_.empty()) {
        return;
    }
    const Open last = open_.back();
    open_.pop_back();
    if (out_.size() == last.tag_end) {
        // Cutting the tag off restores the earlier length, so an enclosing span can be found empty
        // in turn.
        out_.resize(last.tag_start);
    } else {
        out_ += "</span>";
    }
}

std::string ClassHtmlWriter::finish() && {
    for (std::size_t i = 0; i < open_.size(); ++i) {
        out_ += "</span>";
    }
    open_.clear();
    return std::move(out_);
}

}  // namespace vantle_publish_core::render::code_highlight
