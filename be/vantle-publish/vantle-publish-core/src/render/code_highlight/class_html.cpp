/*
 * Appends escaped text and span tags to one string, with a stack remembering where each open tag
 * starts and ends. `close` compares that end with the current length to tell whether anything was
 * written inside. `finish` closes what is left and moves the string out.
 */
#include "render/code_highlight/class_html.hpp"

namespace vantle_publish_core::render::code_highlight {

void ClassHtmlWriter::text(std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&': out_ += "&amp;"; break;
            case '<': out_ += "&lt;"; break;
            case '>': out_ += "&gt;"; break;
            case '"': out_ += "&quot;"; break;
            case '\'': out_ += "&#39;"; break;
            default: out_ += c;
        }
    }
}

// "string.quoted" gives class="syn-string syn-quoted"; empty atoms, as in "a..b", are skipped.
void ClassHtmlWriter::open(std::string_view scope) {
    const std::size_t start = out_.size();
    out_ += "<span class=\"";
    bool first = true;
    while (!scope.empty()) {
        const std::size_t dot = scope.find('.');
        const std::string_view atom = scope.substr(0, dot);
        if (!atom.empty()) {
            if (!first) {
                out_ += ' ';
            }
            out_ += "syn-";
            text(atom);
            first = false;
        }
        if (dot == std::string_view::npos) {
            break;
        }
        scope.remove_prefix(dot + 1);
    }
    out_ += "\">";
    open_.push_back(Open{start, out_.size()});
}

void ClassHtmlWriter::close() {
    if (open_.empty()) {
        return;
    }
    const Open last = open_.back();
    open_.pop_back();
    // Nothing was added since the tag, so the output is cut back to before it. An inner empty span
    // is cut first, which lets its parent be found empty too.
    if (out_.size() == last.tag_end) {
        out_.resize(last.tag_start);
    } else {
        out_ += "</span>";
    }
}

// Spans still open here get a closing tag even when they are empty.
std::string ClassHtmlWriter::finish() && {
    for (std::size_t i = 0; i < open_.size(); ++i) {
        out_ += "</span>";
    }
    open_.clear();
    return std::move(out_);
}

}  // namespace vantle_publish_core::render::code_highlight
