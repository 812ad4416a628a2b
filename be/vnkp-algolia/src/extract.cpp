/*
 * Turns one exported HTML page into search records. The page is parsed, the title and body
 * elements are selected, and the characters of all bodies are added up. A short page becomes a
 * single record; a longer one goes through a chunker, which gathers text in a pending buffer and
 * emits a copy of the page's common fields for each piece. Bodies are taken in the order selected
 * and the buffer is flushed before any piece that bypasses it, so chunk positions follow the text.
 */
#include "extract.hpp"

#include <fmt/format.h>

#include "base/embed/read_file.hpp"
#include "base/html/parse.hpp"
#include "base/html/selector.hpp"
#include "base/log/log.hpp"
#include "base/text/utf8.hpp"
#include "base/text/utf8_chars.hpp"

namespace vnkp_algolia::extract {

namespace {

namespace html = base::html;

constexpr std::string_view kTarget = "vnkp_algolia::extract";
constexpr std::size_t kChunkChars = 1000;

// The records of one page, built piece by piece; a pending buffer gathers text until a flush.
class Chunker {
public:
    // Keeps only a reference to the page, which must outlive the chunker.
    explicit Chunker(const types::IndexDoc& page) : page_(page) { out_.reserve(20); }

    std::size_t buffered() const { return count_; }
    // `chars` must be the character count of `text`. The caller has already computed it, and the
    // running sum spares a recount of the buffer on each append.
    void append(std::string_view text, std::size_t chars) {
        buffer_ += text;
        count_ += chars;
    }
    // Emits the buffer when it holds anything, then `piece` as a record of its own.
    void flush(std::string_view piece = {}) {
        if (!buffer_.empty()) emit(std::move(buffer_));
        // A moved-from string has an unspecified value, so it is cleared before it gathers text
        // again.
        buffer_.clear();
        count_ = 0;
        if (!piece.empty()) emit(std::string(piece));
    }
    // Callable only on an rvalue, which marks the chunker as used up once its records are taken.
    std::vector<types::IndexDoc> take() && { return std::move(out_); }

private:
    void emit(std::string content) {
        types::IndexDoc doc = page_;
        doc.content = std::move(content);
        // The number of records so far is the position of the next one: 0, 1, 2 and so on.
        doc.chunk_idx = out_.size();
        out_.push_back(std::move(doc));
    }

    const types::IndexDoc& page_;
    std::vector<types::IndexDoc> out_;
    std::string buffer_;
    std::size_t count_ = 0;
};

// The element children of a body element too long for one record: whole children are gathered
// up to 1000 characters; a child longer than that is cut into pieces of 1000.
void chunk_children(const html::Dom& dom, html::NodeId element, Chunker& chunks) {
    for (html::NodeId child : dom.children(element)) {
        if (!dom.is_element(child)) continue;
        const std::string text = dom.text_content(child);
        const std::size_t chars = base::text::utf8_char_count(text);
        if (chars <= kChunkChars) {
            // A sum of exactly 1000 still fits: 600 buffered plus a child of 400 stay together,
            // while 700 plus 400 emits the 700 and starts a new buffer with the 400.
            if (chunks.buffered() + chars > kChunkChars) chunks.flush();
            chunks.append(text, chars);
            continue;
        }
        // A child of 2500 characters gives records of 1000, 1000 and 500. The first flush also
        // emits what was pending, which keeps the order, and the last 500 are not joined with the
        // next child.
        std::string_view rest = text;
        while (!rest.empty()) {
            // The limit counts characters but substr needs bytes, so the prefix length is
            // converted; the cut never falls inside a multi-byte character.
            const std::size_t cut = base::text::utf8_prefix_bytes(rest, kChunkChars);
            chunks.flush(rest.substr(0, cut));
            rest.remove_prefix(cut);
        }
    }
}

std::string join_lengths(const std::vector<types::IndexDoc>& docs) {
    std::string out = "[";
    for (const auto& doc : docs) {
        // The text is longer than "[" only after a first number, so the comma stands between
        // numbers, as in "[1000, 500]".
        if (out.size() > 1) out += ", ";
        out += std::to_string(base::text::utf8_char_count(doc.content));
    }
    return out + "]";
}

}  // namespace

base::Result<std::vector<types::IndexDoc>> extract_content_from_html(std::string_view page_url, std::string_view html,
                                                                      std::string_view body_selector,
                                                                      const std::optional<std::string>& title_selector,
                                                                      const std::optional<std::string>& channel,
                                                                      const std::optional<std::string>& site) {
    const html::Dom dom = html::parse_document(html);
    auto title_match = html::Selector::parse(title_selector ? std::string_view(*title_selector) : "title");
    if (!title_match) return base::err::fail(fmt::format("invalid title_selector: {}", title_match.error().display_chain()));
    auto body_match = html::Selector::parse(body_selector);
    if (!body_match) return base::err::fail(fmt::format("invalid body_selector: {}", body_match.error().display_chain()));

    types::IndexDoc page;
    page.link = page_url;
    page.channel = channel;
    page.site = site;
    // A page without a match keeps an empty title; that is no error.
    if (const html::NodeId title = title_match->select_first(dom, dom.root()); title != html::no_node) {
        page.title = dom.text_content(title);
    }

    // Text and count are kept from the first pass, so the chunking pass does not have to walk the
    // tree again for them. `element` is only meaningful together with `dom`.
    struct Body {
        html::NodeId element;
        std::string text;
        std::size_t chars;
    };
    std::vector<Body> bodies;
    std::size_t total = 0;
    for (html::NodeId element : body_match->select(dom, dom.root())) {
        std::string text = dom.text_content(element);
        const std::size_t chars = base::text::utf8_char_count(text);
        total += chars;
        bodies.push_back({element, std::move(text), chars});
    }
    base::log::info(kTarget, "content, title: {}, contents: {}", page.title, total);

    // 999 characters make one record, 1000 go to the chunker. When nothing matches the body
    // selector the total is 0, and the page still gives one record with empty content.
    if (total < kChunkChars) {
        for (const auto& body : bodies) page.content += body.text;
        std::vector<types::IndexDoc> out;
        out.reserve(20);
        out.push_back(std::move(page));
        base::log::info(kTarget, "chunks: {}", join_lengths(out));
        return out;
    }

    Chunker chunks(page);
    for (const auto& body : bodies) {
        // Stricter than the test among children: 400 buffered plus a body of 599 are joined, but
        // plus 600 they reach 1000 and the buffer is emitted first.
        if (chunks.buffered() + body.chars < kChunkChars) {
            chunks.append(body.text, body.chars);
            continue;
        }
        chunks.flush();
        if (body.chars < kChunkChars) {
            chunks.append(body.text, body.chars);
        } else {
            // What the last children leave in the buffer stays pending, so the next body may still
            // join it.
            chunk_children(dom, body.element, chunks);
        }
    }
    // Without this the text gathered last would be lost.
    chunks.flush();
    std::vector<types::IndexDoc> out = std::move(chunks).take();
    base::log::info(kTarget, "chunks: {}", join_lengths(out));
    return out;
}

base::Result<std::vector<types::IndexDoc>> extract_content_from_file(std::string_view page_url,
                                                                      const std::string& file_path,
                                                                      std::string_view body_selector,
                                                                      const std::optional<std::string>& title_selector,
                                                                      const std::optional<std::string>& channel,
                                                                      const std::optional<std::string>& site) {
    auto bytes = base::embed::read_regular_file(file_path);
    if (!bytes) return std::unexpected(std::move(bytes.error()).context("read html: " + file_path));
    // Checked before parsing, because the character counts and cuts assume well-formed UTF-8. The
    // failure carries the same context as a failed read.
    if (!base::text::is_valid_utf8(*bytes)) {
        return std::unexpected(base::Error("stream did not contain valid UTF-8").context("read html: " + file_path));
    }
    return extract_content_from_html(page_url, *bytes, body_selector, title_selector, channel, site);
}

}  // namespace vnkp_algolia::extract
