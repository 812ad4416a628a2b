/*
 * Reads example files into pairs of Markdown and HTML, picks parser options by file name, and
 * brings HTML into one form so that two renderings can be compared as strings. A directory listing
 * hands each path to the reader, which walks the lines through three states. Normalizing runs a
 * fresh Normalizer, whose loop offers each '<' to the tag reader and treats whatever is refused as
 * text. Tag reader and text step share what came last and whether a pre is open, and from that
 * decide which white space counts. Both sides of a comparison have to be normalized.
 */
#include "md_parser/testing/example_file.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>

namespace md_parser::testing {
namespace {

// The example files write tabs as "→".
std::string untab(std::string_view s) {
    // The arrow takes three bytes in UTF-8, so "a→b" goes in as five bytes and comes out as three.
    static constexpr std::string_view kArrow = "\xe2\x86\x92";
    std::string out;
    out.reserve(s.size());
    std::size_t from = 0;
    for (std::size_t p = s.find(kArrow); p != std::string_view::npos; p = s.find(kArrow, from)) {
        out.append(s.substr(from, p - from));
        out.push_back('\t');
        from = p + kArrow.size();
    }
    out.append(s.substr(from));
    return out;
}

}  // namespace

// A file that opens but holds no example gives an empty list, which callers can tell from the
// nothing of a file that won't open.
std::optional<std::vector<Example>> read_examples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<Example> examples;
    std::string line;
    std::size_t line_no = 0;
    // The opening fence leads to Markdown, a lone "." to Html, and the closing fence stores the
    // example and leads back Outside. An example still open at the end of the file is not stored.
    enum { Outside, Markdown, Html } state = Outside;
    Example current;
    // Compared as a whole line when closing, so shorter code fences inside an example stay part of
    // its text.
    const std::string fence(32, '`');
    while (std::getline(in, line)) {
        ++line_no;
        if (state == Outside) {
            if (line.starts_with(fence + " example")) {
                state = Markdown;
                current = Example{};
                current.number = examples.size() + 1;
                current.line = line_no;
            }
        } else if (state == Markdown) {
            if (line == ".") {
                state = Html;
            } else {
                current.markdown += line + "\n";
            }
        } else {
            if (line == fence) {
                current.markdown = untab(current.markdown);
                current.html = untab(current.html);
                examples.push_back(std::move(current));
                state = Outside;
            } else {
                current.html += line + "\n";
            }
        }
    }
    return examples;
}

// Directory and ".txt" are cut off before the match, so "a/b/table.txt" is looked up as "table". A
// name that matches nothing gets every option.
Options options_for_file(std::string_view path) {
    std::size_t slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.ends_with(".txt")) name.remove_suffix(4);
    using O = Option;
    if (name == "commonmark-spec") return Options::none();
    if (name == "blockquotes_tags") return O::GfmAlerts;
    if (name == "definition_lists") return O::DefinitionList | O::Tables;
    // Some files use a neighbouring extension in their examples too.
    if (name == "footnotes") return O::Footnotes | O::Tables;
    if (name == "old_footnotes") return O::OldFootnotes | O::Footnotes;
    if (name == "gfm_strikethrough" || name == "strikethrough") return O::Strikethrough;
    if (name == "gfm_table" || name == "table") return O::Tables;
    if (name == "gfm_tasklist") return O::TaskLists;
    if (name == "heading_attrs") return O::HeadingAttributes | O::Strikethrough;
    if (name == "math") return O::Math | O::Tables | O::Footnotes;
    if (name == "metadata_blocks") return O::YamlStyleMetadataBlocks | O::PlusesDelimitedMetadataBlocks;
    if (name == "super_sub") return O::Superscript | O::Subscript;
    if (name == "wikilinks") return O::WikiLinks;
    return Options::all();
}

namespace {

// Decides where white space beside a tag is dropped. The match is exact, so callers pass the name
// in lower case; "br" is not in the table and has its own rule in data().
bool is_block_tag(std::string_view tag) {
    static constexpr std::string_view kTags[] = {
        "article",  "header", "aside",  "hgroup",   "blockquote", "hr",      "iframe",     "body",  "li",
        "map",      "button", "object", "canvas",   "ol",         "caption", "output",     "col",   "p",
        "colgroup", "pre",    "dd",     "progress", "div",        "section", "dl",         "table", "td",
        "dt",       "tbody",  "embed",  "textarea", "fieldset",   "tfoot",   "figcaption", "th",    "figure",
        "thead",    "footer", "tr",     "form",     "ul",         "h1",      "h2",         "h3",    "h4",
        "h5",       "h6",     "video",  "script",   "style"};
    return std::find(std::begin(kTags), std::end(kTags), tag) != std::end(kTags);
}

// Plain comparisons keep the locale out and need no cast for bytes above 0x7F.
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Encodes a code point as UTF-8: the lead byte tells the length and each later byte carries six
// bits. 0x2019 takes the third branch and gives E2 80 99.
void append_cp(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes the few references the renderers write; others stay as written.
std::string decode_refs(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        std::size_t semi = s.find(';', i);
        if (semi == std::string_view::npos || semi - i > 12) {
            out += s[i];
            continue;
        }
        std::string_view name = s.substr(i + 1, semi - i - 1);
        std::string rep;
        if (name == "amp")
            rep = "&";
        else if (name == "lt")
            rep = "<";
        else if (name == "gt")
            rep = ">";
        else if (name == "quot")
            rep = "\"";
        else if (name.size() > 1 && name[0] == '#') {
            // std::stoul throws when there are no digits or the number is too large. The
            // replacement then stays empty and the reference is kept as written.
            try {
                unsigned long cp = (name[1] == 'x' || name[1] == 'X')
                                       ? std::stoul(std::string(name.substr(2)), nullptr, 16)
                                       : std::stoul(std::string(name.substr(1)));
                append_cp(rep, cp);
            } catch (...) {}
        }
        // Copies the '&' alone and resumes right behind it, so a real reference further on is
        // still found. In "a & b &lt;" the first '&' reaches to the ';' and yields the unknown
        // name " b &lt"; the second one then decodes.
        if (rep.empty()) {
            out += s[i];
            continue;
        }
        out += rep;
        // Lands on the ';', which the loop's own increment steps over.
        i = semi;
    }
    return out;
}

// Expects decoded text, since "&amp;" given here would become "&amp;amp;". Decoding first and
// escaping after is what makes a bare quote and "&quot;" come out alike.
std::string escape_text(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

std::string escape_attr(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else if (c == '\'')
            out += "&#x27;";
        else
            out += c;
    }
    return out;
}

// One object serves one document: the output and the state fields are not reset between runs.
class Normalizer {
public:
    std::string run(std::string_view html) {
        std::size_t i = 0;
        std::string text;
        while (i < html.size()) {
            if (html[i] == '<') {
                std::size_t used = markup(html, i);
                if (used > 0) {
                    i += used;
                    continue;
                }
            }
            // Searching from i + 1 puts a '<' that markup() refused into the text and guarantees
            // progress. "a < b" is handed on as "a " and "< b".
            std::size_t next = html.find('<', i + 1);
            if (next == std::string_view::npos) next = html.size();
            data(decode_refs(html.substr(i, next - i)));
            i = next;
        }
        return out_;
    }

private:
    void rstrip() {
        while (!out_.empty() && is_ws(out_.back())) out_.pop_back();
    }

    // How much white space survives depends on the tag just before, so the flags are taken before
    // last_ changes at the end.
    void data(std::string d) {
        bool after_tag = last_ == "endtag" || last_ == "starttag";
        bool after_block = after_tag && is_block_tag(last_tag_);
        if (after_tag && last_tag_ == "br") {
            std::size_t k = 0;
            while (k < d.size() && d[k] == '\n') ++k;
            // Makes "<br />\nfoo" equal to "<br>foo".
            d.erase(0, k);
        }
        if (!in_pre_) {
            std::string c;
            bool ws = false;
            for (char ch : d) {
                if (is_ws(ch)) {
                    ws = true;
                } else {
                    if (ws) c += ' ';
                    ws = false;
                    c += ch;
                }
            }
            // A trailing run is kept as one space because inline markup may follow, as in "a
            // <em>b</em>".
            if (ws) c += ' ';
            d = c;
        }
        // White space next to a block tag has no meaning, so the newline in "</p>\n<p>" vanishes.
        // After a start tag the trailing space stays, since in "<p>a <em>b</em>" it separates
        // words.
        if (after_block && !in_pre_) {
            std::size_t a = 0;
            while (a < d.size() && is_ws(d[a])) ++a;
            d.erase(0, a);
            if (last_ == "endtag") {
                while (!d.empty() && is_ws(d.back())) d.pop_back();
            }
        }
        out_ += escape_text(d);
        last_ = "data";
    }

    // Reads one tag, comment or declaration at i and returns the bytes used, or 0 if it is not
    // complete. Output and state stay untouched on every path that returns 0, so the caller can
    // treat the '<' as text.
    std::size_t markup(std::string_view h, std::size_t i) {
        std::string_view rest = h.substr(i);
        if (rest.starts_with("<!--")) {
            // Starting at 4 keeps the opening dashes from serving as the closing ones, as they
            // would in "<!-->".
            std::size_t e = rest.find("-->", 4);
            if (e == std::string_view::npos) return 0;
            out_ += std::string(rest.substr(0, e + 3));
            last_ = "comment";
            return e + 3;
        }
        // Has to come after the comment test: a comment begins with "<!" too, and may hold a '>'
        // that does not end it.
        if (rest.starts_with("<!") || rest.starts_with("<?")) {
            std::size_t e = rest.find('>');
            if (e == std::string_view::npos) return 0;
            out_ += std::string(rest.substr(0, e + 1));
            last_ = "decl";
            return e + 1;
        }
        bool closing = rest.size() > 1 && rest[1] == '/';
        std::size_t p = closing ? 2 : 1;
        if (p >= rest.size() || !std::isalpha(static_cast<unsigned char>(rest[p]))) return 0;
        std::size_t ns = p;
        while (p < rest.size() && !is_ws(rest[p]) && rest[p] != '>' && rest[p] != '/') ++p;
        std::string tag = lower(rest.substr(ns, p - ns));
        std::vector<std::pair<std::string, std::optional<std::string>>> attrs;
        bool self_closing = false;
        while (true) {
            while (p < rest.size() && is_ws(rest[p])) ++p;
            if (p >= rest.size()) return 0;
            if (rest[p] == '>') {
                ++p;
                break;
            }
            if (rest[p] == '/' && p + 1 < rest.size() && rest[p + 1] == '>') {
                self_closing = true;
                p += 2;
                break;
            }
            std::size_t as = p;
            while (p < rest.size() && !is_ws(rest[p]) && rest[p] != '=' && rest[p] != '>' &&
                   !(rest[p] == '/' && p + 1 < rest.size() && rest[p + 1] == '>'))
                ++p;
            // Reached on a '=' with no name before it; without the step the loop would stand
            // still.
            if (p == as) {
                ++p;
                continue;
            }
            std::string name = lower(rest.substr(as, p - as));
            // Looks ahead with q so that p stays right behind the name when no '=' follows, and
            // the next attribute is read from there.
            std::size_t q = p;
            while (q < rest.size() && is_ws(rest[q])) ++q;
            if (q < rest.size() && rest[q] == '=') {
                ++q;
                while (q < rest.size() && is_ws(rest[q])) ++q;
                if (q >= rest.size()) return 0;
                std::string value;
                if (rest[q] == '"' || rest[q] == '\'') {
                    std::size_t e = rest.find(rest[q], q + 1);
                    if (e == std::string_view::npos) return 0;
                    value = decode_refs(rest.substr(q + 1, e - q - 1));
                    p = e + 1;
                } else {
                    std::size_t e = q;
                    while (e < rest.size() && !is_ws(rest[e]) && rest[e] != '>') ++e;
                    value = decode_refs(rest.substr(q, e - q));
                    p = e;
                }
                attrs.emplace_back(name, value);
            } else {
                // Having no value is kept apart from an empty one: checked and checked="" come out
                // differently.
                attrs.emplace_back(name, std::nullopt);
            }
        }
        if (closing) {
            // Testing pre ahead of the block tags spares the white space before "</pre>", which
            // belongs to its content.
            if (tag == "pre") {
                in_pre_ = false;
            } else if (is_block_tag(tag)) {
                rstrip();
            }
            out_ += "</" + tag + ">";
            last_tag_ = tag;
            last_ = "endtag";
            return p;
        }
        if (tag == "pre") in_pre_ = true;
        if (is_block_tag(tag)) rstrip();
        out_ += "<" + tag;
        // Sorts by name, then value, so the order in the source makes no difference.
        std::sort(attrs.begin(), attrs.end());
        for (const auto& [k, v] : attrs) {
            out_ += " " + k;
            if (v) out_ += "=\"" + escape_attr(*v) + "\"";
        }
        out_ += ">";
        last_tag_ = tag;
        // The slash itself is not written, so "<br/>" and "<br>" print alike; it shows only in how
        // the following text is trimmed.
        last_ = self_closing ? "endtag" : "starttag";
        return p;
    }

    std::string out_;
    // Begins as if after a start tag with an empty name, which is neither "br" nor a block tag, so
    // leading text is merely collapsed.
    std::string last_ = "starttag";
    // Outlives text and comments, so it means something only while last_ names a tag.
    std::string last_tag_;
    bool in_pre_ = false;
};

}  // namespace

// Trims what the run may leave at both ends; input of white space alone gives an empty string.
std::string normalize_html(std::string_view html) {
    std::string out = Normalizer().run(html);
    while (!out.empty() && is_ws(out.back())) out.pop_back();
    std::size_t a = 0;
    while (a < out.size() && is_ws(out[a])) ++a;
    return out.substr(a);
}

std::string FileExample::where() const { return file.filename().string() + " #" + std::to_string(example.number); }

std::optional<std::vector<FileExample>> examples_in(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // The error_code forms report instead of throwing. Failing to open and failing midway both
    // leave the loop with ec set, so the one test after it covers both.
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        if (it->path().extension() == ".txt") files.push_back(it->path());
    }
    if (ec) return std::nullopt;
    // Directory iteration has no set order; sorting keeps runs comparable.
    std::sort(files.begin(), files.end());
    std::vector<FileExample> all;
    for (const auto& file : files) {
        auto examples = read_examples(file.string());
        if (!examples) return std::nullopt;
        for (Example& ex : *examples) all.push_back({file, std::move(ex)});
    }
    return all;
}

}  // namespace md_parser::testing
