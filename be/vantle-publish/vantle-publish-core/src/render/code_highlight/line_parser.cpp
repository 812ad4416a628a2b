// Line-by-line parsing with the context stack carried from line to line, writing class markup as
// scopes open and close.

#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_map>

#include "render/code_highlight/class_html.hpp"
#include "render/code_highlight/regex_set.hpp"
#include "render/code_highlight/syntax_set_impl.hpp"
#include "vantle_publish_core/render/code_highlight/syntax_set.hpp"

namespace vantle_publish_core::render::code_highlight {

namespace {

using Clock = std::chrono::steady_clock;

// Zero-length matches at one position that change the stack, before the parser moves on.
constexpr int max_empty_matches_at_one_place = 64;

// Moves at least one byte, then past UTF-8 continuation bytes, so a search does not restart inside
// a character. At the end of the line it returns size + 1, which ends the loop in `parse_line`.
std::size_t next_char(std::string_view line, std::size_t pos) {
    ++pos;
    while (pos < line.size() && (static_cast<unsigned char>(line[pos]) & 0xC0) == 0x80) {
        ++pos;
    }
    return pos;
}

std::vector<std::string> group_texts(std::string_view line, const RegexMatch& m) {
    std::vector<std::string> texts;
    // A group that took no part has a negative start; it still adds an empty text so that index n
    // stays group n.
    for (const auto& [b, e] : m.groups) {
        texts.emplace_back(b >= 0 && e >= b ? line.substr(static_cast<std::size_t>(b), static_cast<std::size_t>(e - b))
                                            : std::string_view());
    }
    return texts;
}

// Runs the grammar's context stack over the text and sends text and scopes to the sink in order.
// `start` comes first, then `parse_line` for each line in sequence, since the frames carry over.
// Scopes are closed by count, so what `push` opens must match what the pop paths close. After a
// failure the stack may be incomplete and the parser must not go on.
class LineParser {
public:
    LineParser(const SyntaxSet::Impl& set, const Syntax& syntax, const HighlightLimits& limits, ScopeSink& out)
        : set_(set), syntax_(syntax), limits_(limits), regex_limits_{limits.retry_limit_in_match, limits.retry_limit_in_search},
          out_(out) {}

    // Leased sets go back to their compiled contexts here, after a failed line as well.
    ~LineParser() {
        for (auto& [compiled, regex_set] : leased_) {
            compiled->give_back(std::move(regex_set));
        }
    }

    Result<void> start() {
        const Result<Grammar>& grammar = syntax_.get();
        if (!grammar) {
            return std::unexpected(grammar.error());
        }
        auto main = grammar->contexts.find("main");
        if (main == grammar->contexts.end()) {
            return base::err::fail("grammar " + syntax_.name + " has no main context");
        }
        // This scope spans the whole text and no method here closes it; the sink still has it open
        // at the end, and `ClassHtmlWriter::finish` writes the closing tag.
        open(syntax_.scope);
        Frame frame = make_frame(Target{&syntax_, &main->second}, {}, nullptr);
        open_all(frame.target.context->meta_scope);
        open_all(frame.target.context->meta_content_scope);
        frames_.push_back(std::move(frame));
        return {};
    }

    // Each round takes whichever starts first, the top frame's match or the escape, applies it and
    // goes on from its end. Text is written late: `written_` trails behind and is brought forward
    // when a scope opens or closes.
    Result<void> parse_line(std::string_view line, std::size_t line_no) {
        line_ = line;
        line_no_ = line_no;
        search_line_.reset(line, line_no);
        written_ = 0;
        matching_time_ = Clock::duration::zero();
        std::size_t pos = 0;
        if (auto r = check_while_contexts(pos); !r) {
            return r;
        }
        std::size_t from = pos;
        std::size_t empty_place = std::string_view::npos;
        int empty_count = 0;
        // The end of the line is a valid start too, so that empty matches there, such as `$`, can
        // still change the stack.
        while (from <= line.size()) {
            // Checked between searches, so one under way is not cut short by it. Only the time
            // spent in `search` is counted, not that of escape or while patterns.
            if (matching_time_ > limits_.time_per_line) {
                return base::err::fail("highlighting a line took too long");
            }
            auto found = search(frames_.back(), from);
            if (!found) {
                return std::unexpected(std::move(found.error()));
            }
            if (*found) {
                // Copied because applying the rule can push or pop frames, which would destroy or
                // move the frame's cached match while it is in use.
                match_ = frames_.back().cached;
            }
            auto escape = search_escape(from);
            if (!escape) {
                return std::unexpected(std::move(escape.error()));
            }
            // On a tie the escape wins: with both at column 7 the embedded context ends and its
            // own rule is not applied there.
            if (*escape && (!*found || escape_match_.start() <= match_.start())) {
                apply_escape(escape_frame_, escape_match_);
                from = std::max(from, escape_match_.end());
                continue;
            }
            if (!*found) {
                break;
            }
            const RegexMatch& m = match_;
            const FlatRule& rule = frames_.back().compiled->rules[m.pattern];
            // An empty match that leaves the stack alone would be found again at the same place
            // for ever, so the search moves on one character. One that changes the stack may stay,
            // because another context is searched next. Contexts that keep pushing and popping
            // each other are cut off: 64 such matches are applied at one place and the 65th is
            // skipped.
            if (m.start() == m.end()) {
                if (rule.rule->op == MatchOp::None) {
                    from = next_char(line, m.start());
                    continue;
                }
                if (m.start() == empty_place) {
                    if (++empty_count > max_empty_matches_at_one_place) {
                        from = next_char(line, m.start());
                        continue;
                    }
                } else {
                    empty_place = m.start();
                    empty_count = 1;
                }
            }
            if (auto r = apply(rule, m); !r) {
                return r;
            }
            from = m.end();
        }
        write_to(line.size());
        return {};
    }

private:
    // One context on the stack. Its raw pointers lead to compiled contexts, rules and the sets in
    // the parser's maps, whose entries stay until the parser goes; the frame owns no set itself.
    struct Frame {
        Target target;
        const CompiledContext* compiled = nullptr;
        std::vector<Target> inherited;        // prototypes in force for contexts it pushes
        std::vector<std::string> push_groups;  // texts of the groups of the match that pushed it
        RegexSet* own_set = nullptr;           // patterns with the pushing match's groups filled in
        RegexSet* escape = nullptr;            // embedded grammars end at this pattern
        const CaptureScopes* escape_captures = nullptr;
        // How many scopes an embed opened after its match; they are closed together with the
        // content scopes.
        std::size_t embed_scopes = 0;
        RegexSet* while_set = nullptr;
        // Result of the last search on this line: valid for later starts up to its match.
        std::size_t cache_line = std::string_view::npos;
        std::size_t cache_from = 0;
        bool cache_found = false;
        RegexMatch cached;
    };

    const CompiledContext& compiled_for(const Target& target, const std::vector<Target>& inherited) {
        // The compiled result can depend on the inherited prototypes, so the local map, keyed by
        // context alone, serves just the frames without them.
        if (!inherited.empty()) {
            return set_.compiled_context(target, inherited, regex_limits_);
        }
        auto& slot = compiled_[target.context];
        if (!slot) {
            slot = &set_.compiled_context(target, inherited, regex_limits_);
        }
        return *slot;
    }

    // `pushed_by` is the match that pushes the context; its groups fill back-references.
    Frame make_frame(const Target& target, const std::vector<Target>& inherited, const RegexMatch* pushed_by) {
        Frame frame;
        frame.target = target;
        frame.compiled = &compiled_for(target, inherited);
        frame.inherited = inherited;
        // Group texts are gathered only if the context's rules or its while pattern may need them;
        // the first frame has no pushing match and leaves them empty.
        if (pushed_by && (frame.compiled->refers_to_push || !target.context->while_regex.empty())) {
            frame.push_groups = group_texts(line_, *pushed_by);
        }
        // If "<<EOT" pushed the context with EOT as group 1, a rule `^\1$` has to look for EOT in
        // this frame, so the set shared by the context's other frames will not do.
        if (frame.compiled->refers_to_push) {
            frame.own_set = &filled_in_set(*frame.compiled, frame.push_groups);
        }
        if (!target.context->while_regex.empty()) {
            frame.while_set = &single_set(substitute_back_references(target.context->while_regex, frame.push_groups));
        }
        return frame;
    }

    // The context's patterns with the groups filled in; one set per context and group texts.
    RegexSet& filled_in_set(const CompiledContext& compiled, const std::vector<std::string>& groups) {
        // Keyed by the texts as well, so a second push with the same groups reuses the compiled
        // set.
        auto& slot = filled_in_sets_[{&compiled, groups}];
        if (slot) {
            return *slot;
        }
        std::vector<std::string> sources;
        for (std::size_t i = 0; i < compiled.rules.size(); ++i) {
            sources.push_back(compiled.rules[i].rule->refers_to_push
                                  ? substitute_back_references(compiled.sources[i], groups)
                                  : compiled.sources[i]);
        }
        std::vector<std::size_t> kept;
        slot = RegexSet::compile(sources, &kept, regex_limits_);
        // A match reports its pattern number, which indexes `compiled.rules`, so no pattern may
        // drop out. With three sources and kept = {0, 2}, source 1 is replaced by a pattern that
        // cannot match, and number 2 still means rule 2.
        if (kept.size() != sources.size()) {
            // A filled-in pattern that no longer compiles matches nothing.
            for (std::size_t i = 0, k = 0; i < sources.size(); ++i) {
                if (k < kept.size() && kept[k] == i) {
                    ++k;
                } else {
                    sources[i] = "(?!)";
                }
            }
            slot = RegexSet::compile(sources, nullptr, regex_limits_);
        }
        return *slot;
    }

    RegexSet& single_set(std::string source) {
        auto& slot = single_sets_[source];
        if (!slot) {
            slot = RegexSet::compile({std::move(source)}, nullptr, regex_limits_);
        }
        return *slot;
    }

    // Frames of the same compiled context share one leased set, taken on first use; each search
    // result is stored in the frame.
    RegexSet& set_of(Frame& frame) {
        if (frame.own_set) {
            return *frame.own_set;
        }
        auto& leased = leased_[frame.compiled];
        if (!leased) {
            leased = frame.compiled->take(regex_limits_);
        }
        return *leased;
    }

    // The frame's next match from `from` into `frame.cached`.
    Result<bool> search(Frame& frame, std::size_t from) {
        // A search from 3 that found a match at 10 also answers starts up to 10; from 11 a new
        // search is needed. A search that found nothing answers later starts for the rest of this
        // line. Contexts marked anchored skip the cache.
        if (!frame.compiled->anchored && frame.cache_line == line_no_ && frame.cache_from <= from &&
            (!frame.cache_found || from <= frame.cached.start())) {
            return frame.cache_found;
        }
        RegexSet& set = set_of(frame);
        const auto started = Clock::now();
        auto found = set.search(search_line_, from, line_.size(), frame.cached);
        matching_time_ += Clock::now() - started;
        if (found) {
            frame.cache_line = line_no_;
            frame.cache_from = from;
            frame.cache_found = *found;
        }
        return found;
    }

    // The escape of the innermost embedding into `escape_match_`, its frame into `escape_frame_`.
    Result<bool> search_escape(std::size_t from) {
        // Just the innermost frame with an escape is asked; outer escapes wait until it is gone.
        for (std::size_t i = frames_.size(); i-- > 0;) {
            if (frames_[i].escape) {
                escape_frame_ = i;
                return frames_[i].escape->search(search_line_, from, line_.size(), escape_match_);
            }
        }
        return false;
    }

    // Goes up the stack from the bottom at the start of a line; each while pattern has to match
    // where the last one ended, as with nested quote markers. The first that fails removes its
    // frame and those above it, though the bottom frame stays: if frame 2 of 0 to 3 fails, 3 and 2
    // go.
    Result<void> check_while_contexts(std::size_t& pos) {
        for (std::size_t i = 0; i < frames_.size(); ++i) {
            if (!frames_[i].while_set) {
                continue;
            }
            auto found = frames_[i].while_set->search(search_line_, pos, pos, while_match_);
            if (!found) {
                return std::unexpected(std::move(found.error()));
            }
            if (!*found) {
                while (frames_.size() > std::max<std::size_t>(i, 1)) {
                    pop_frame_entirely(pos);
                }
                return {};
            }
            write_match(while_match_, {}, frames_[i].target.context->while_captures);
            pos = while_match_.end();
        }
        return {};
    }

    Result<void> apply(const FlatRule& flat, const RegexMatch& m) {
        const MatchRule& rule = *flat.rule;
        switch (rule.op) {
            case MatchOp::None:
                write_match(m, rule.scope, rule.captures);
                return {};
            case MatchOp::Pop: {
                // A pop does not remove the bottom frame: with 3 frames, a pop of 5 removes 2.
                const std::size_t count = std::min(rule.pop_count, frames_.size() - 1);
                if (count == 0) {
                    write_match(m, rule.scope, rule.captures);
                    return {};
                }
                // Content scopes end before the popping match and meta scopes after it, so a
                // closing quote can lie inside a string's scope but outside its content. Further
                // frames are closed whole at the match's end.
                close_n(m.start(), frames_.back().target.context->meta_content_scope.size() + frames_.back().embed_scopes);
                write_match(m, rule.scope, rule.captures);
                close_n(m.end(), frames_.back().target.context->meta_scope.size());
                frames_.pop_back();
                for (std::size_t k = 1; k < count; ++k) {
                    pop_frame_entirely(m.end());
                }
                return {};
            }
            case MatchOp::Push:
            case MatchOp::Set:
            case MatchOp::Embed:
                return push(flat, m);
        }
        return {};
    }

    // Serves push, set and embed. Targets that do not resolve are dropped; with none left the
    // match is written and the stack stays as it is.
    Result<void> push(const FlatRule& flat, const RegexMatch& m) {
        const MatchRule& rule = *flat.rule;
        std::vector<Target> targets;
        for (const ContextRef& ref : rule.targets) {
            if (auto t = set_.resolve(*flat.owner, ref)) {
                targets.push_back(*t);
            }
        }
        if (targets.empty()) {
            write_match(m, rule.scope, rule.captures);
            return {};
        }
        // Copied before a set can remove the frame it comes from, so the new contexts keep the
        // prototypes of the one they replace.
        std::vector<Target> inherited = frames_.back().inherited;
        for (const ContextRef& ref : rule.with_prototype) {
            if (auto t = set_.resolve(*flat.owner, ref)) {
                inherited.push_back(*t);
            }
        }
        // The old context closes before the match, so the match text falls under the new one.
        // `flat` stays valid, as it belongs to the compiled context and not to the frame.
        if (rule.op == MatchOp::Set) {
            if (frames_.size() > 1) {
                pop_frame_entirely(m.start());
            } else {
                const Context& old = *frames_.back().target.context;
                close_n(m.start(), old.meta_content_scope.size() + old.meta_scope.size());
                frames_.pop_back();
            }
        }
        // Counts the frames that stay plus the new ones, before any is pushed.
        if (frames_.size() + targets.size() > limits_.max_context_depth) {
            return base::err::fail("contexts nest too deep");
        }
        for (std::size_t k = 0; k < targets.size(); ++k) {
            Frame frame = make_frame(targets[k], inherited, &m);
            write_to(m.start());
            open_all(targets[k].context->meta_scope);
            // A lower target has its content scopes opened now, since the targets above lie within
            // its content. The top one waits until the match is written, so that the match is not
            // part of its content.
            if (k + 1 < targets.size()) {
                open_all(targets[k].context->meta_content_scope);
            }
            frames_.push_back(std::move(frame));
        }
        write_match(m, rule.scope, rule.captures);
        Frame& top = frames_.back();
        if (rule.op == MatchOp::Embed) {
            // The escape's back-references are filled in from this match while its groups are at
            // hand. If the rule gives no embed scope, the embedded grammar's own scope is opened
            // instead.
            top.escape = &single_set(substitute_back_references(rule.escape, group_texts(line_, m)));
            top.escape_captures = &rule.escape_captures;
            if (rule.embed_scope.empty()) {
                open(top.target.syntax->scope);
                top.embed_scopes = 1;
            } else {
                open_all(rule.embed_scope);
                top.embed_scopes = rule.embed_scope.size();
            }
        }
        open_all(top.target.context->meta_content_scope);
        return {};
    }

    // Drops the frames above the embedding one, then closes that frame the way a pop does: content
    // and embed scopes before the escape text, meta scopes after it.
    void apply_escape(std::size_t embed_frame, const RegexMatch& m) {
        while (frames_.size() > embed_frame + 1) {
            pop_frame_entirely(m.start());
        }
        Frame& frame = frames_.back();
        close_n(m.start(), frame.target.context->meta_content_scope.size() + frame.embed_scopes);
        write_match(m, Scopes{}, *frame.escape_captures);
        close_n(m.end(), frame.target.context->meta_scope.size());
        if (frames_.size() > 1) {
            frames_.pop_back();
        } else {
            frames_.back().escape = nullptr;
        }
    }

    void pop_frame_entirely(std::size_t at) {
        const Frame& frame = frames_.back();
        close_n(at, frame.target.context->meta_content_scope.size() + frame.embed_scopes +
                        frame.target.context->meta_scope.size());
        frames_.pop_back();
    }

    // The match's own scopes around its text, capture scopes nested by position.
    void write_match(const RegexMatch& m, const Scopes& scopes, const CaptureScopes& captures) {
        write_to(m.start());
        open_all(scopes);
        std::vector<CaptureItem>& items = capture_items_;
        items.clear();
        for (const auto& [group, group_scopes] : captures) {
            if (group < m.groups.size() && m.groups[group].first >= 0 && m.groups[group].second > m.groups[group].first) {
                items.push_back(CaptureItem{static_cast<std::size_t>(m.groups[group].first),
                                     static_cast<std::size_t>(m.groups[group].second), &group_scopes});
            }
        }
        // Outer captures come first: by start, then the longer one; equal ranges keep their listed
        // order.
        std::stable_sort(items.begin(), items.end(), [](const CaptureItem& a, const CaptureItem& b) {
            return a.start != b.start ? a.start < b.start : a.end > b.end;
        });
        std::vector<std::pair<std::size_t, std::size_t>>& open_items = open_captures_;  // end, scope count
        open_items.clear();
        for (const CaptureItem& item : items) {
            while (!open_items.empty() && open_items.back().first <= item.start) {
                close_n(open_items.back().first, open_items.back().second);
                open_items.pop_back();
            }
            // A capture is cut to the one around it so that spans nest. With [0,10), [2,5) and
            // [6,12), the second closes at 5 and the third is shortened to end at 10.
            const std::size_t end = open_items.empty() ? item.end : std::min(item.end, open_items.back().first);
            write_to(item.start);
            open_all(*item.scopes);
            open_items.emplace_back(end, item.scopes->size());
        }
        while (!open_items.empty()) {
            close_n(open_items.back().first, open_items.back().second);
            open_items.pop_back();
        }
        close_n(m.end(), scopes.size());
    }

    // A position at or before `written_` does nothing, so no text is written twice, even when a
    // capture in a lookahead reached past the match.
    void write_to(std::size_t pos) {
        pos = std::min(pos, line_.size());
        if (pos > written_) {
            out_.text(line_.substr(written_, pos - written_));
            written_ = pos;
        }
    }
    void open(std::string_view scope) { out_.open(scope); }
    void open_all(const Scopes& scopes) {
        for (const std::string& s : scopes) {
            out_.open(s);
        }
    }
    // Text up to `at` goes out first, while the scopes being closed still cover it.
    void close_n(std::size_t at, std::size_t count) {
        write_to(at);
        for (std::size_t i = 0; i < count; ++i) {
            out_.close();
        }
    }

    const SyntaxSet::Impl& set_;
    const Syntax& syntax_;
    const HighlightLimits& limits_;
    RegexLimits regex_limits_;
    ScopeSink& out_;
    std::vector<Frame> frames_;
    std::map<const CompiledContext*, std::unique_ptr<RegexSet>> leased_;
    std::unordered_map<const Context*, const CompiledContext*> compiled_;  // without inherited prototypes
    std::map<std::pair<const CompiledContext*, std::vector<std::string>>, std::unique_ptr<RegexSet>> filled_in_sets_;
    std::map<std::string, std::unique_ptr<RegexSet>> single_sets_;
    struct CaptureItem {
        std::size_t start, end;
        const Scopes* scopes;
    };
    // Kept as members so that their storage is reused from match to match.
    std::vector<CaptureItem> capture_items_;
    std::vector<std::pair<std::size_t, std::size_t>> open_captures_;
    RegexMatch match_;
    RegexMatch escape_match_;
    std::size_t escape_frame_ = 0;
    RegexMatch while_match_;
    std::string_view line_;
    SearchLine search_line_;
    std::size_t line_no_ = 0;
    std::size_t written_ = 0;
    // Time spent in searches on this line (compiling patterns does not count).
    Clock::duration matching_time_{};
};

}  // namespace

// Splits the code into lines that keep their newline: "a\nb" is parsed as "a\n" and "b", and a
// final newline adds no empty line. Empty code sends nothing, not even the syntax scope. On
// failure the sink may already have received part of the output.
Result<void> SyntaxSet::highlight_scopes(SyntaxId id, std::string_view code, ScopeSink& sink,
                                         const HighlightLimits& limits) const {
    if (id >= impl_->syntaxes.size()) {
        return base::err::fail("no such syntax");
    }
    if (code.empty()) {
        return {};
    }
    LineParser parser(*impl_, *impl_->syntaxes[id], limits, sink);
    if (auto r = parser.start(); !r) {
        return r;
    }
    std::size_t line_no = 0;
    std::size_t start = 0;
    while (start < code.size()) {
        const std::size_t newline = code.find('\n', start);
        const std::size_t end = newline == std::string_view::npos ? code.size() : newline + 1;
        if (auto r = parser.parse_line(code.substr(start, end - start), line_no++); !r) {
            return r;
        }
        start = end;
    }
    return {};
}

Result<std::string> SyntaxSet::highlight_html(SyntaxId id, std::string_view code, const HighlightLimits& limits) const {
    ClassHtmlWriter out;
    out.reserve(code.size() * 8);
    // A failure drops the partial markup along with `out`.
    if (auto r = highlight_scopes(id, code, out, limits); !r) {
        return std::unexpected(std::move(r.error()));
    }
    return std::move(out).finish();
}

}  // namespace vantle_publish_core::render::code_highlight
