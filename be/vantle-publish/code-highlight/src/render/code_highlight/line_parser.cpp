// Line-by-line parsing with the context stack carried from line to line, writing class markup as
// scopes open and close.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <tuple>
#include <unordered_map>

#include "render/code_highlight/class_html.hpp"
#include "render/code_highlight/grammar_text.hpp"
#include "render/code_highlight/regex_set.hpp"
#include "render/code_highlight/syntax_set_impl.hpp"
#include "vantle_publish_core/render/code_highlight/syntax_set.hpp"

namespace vantle_publish_core::render::code_highlight {

namespace {

using Clock = std::chrono::steady_clock;

// Zero-length matches at one position that change the stack, before the parser moves on.
constexpr int max_empty_matches_at_one_place = 64;
// Captures highlighted by their own patterns inside captures highlighted so.
constexpr std::size_t max_capture_depth = 8;
// Injected contexts taking part in one highlighting call.
constexpr std::size_t max_injections = 64;

std::size_t next_char(std::string_view line, std::size_t pos) {
    ++pos;
    while (pos < line.size() && (static_cast<unsigned char>(line[pos]) & 0xC0) == 0x80) {
        ++pos;
    }
    return pos;
}

std::vector<std::string_view> group_views(std::string_view line, const RegexMatch& m) {
    std::vector<std::string_view> texts;
    for (const auto& [b, e] : m.groups) {
        texts.push_back(b >= 0 && e >= b ? line.substr(static_cast<std::size_t>(b), static_cast<std::size_t>(e - b))
                                         : std::string_view());
    }
    return texts;
}

std::vector<std::string> group_texts(std::string_view line, const RegexMatch& m) {
    std::vector<std::string> texts;
    for (std::string_view v : group_views(line, m)) {
        texts.emplace_back(v);
    }
    return texts;
}

class LineParser {
public:
    LineParser(const SyntaxSet::Impl& set, const Syntax& syntax, const HighlightLimits& limits, ScopeSink& out)
        : set_(set),
          syntax_(syntax),
          limits_(limits),
          regex_limits_{limits.retry_limit_in_match, limits.retry_limit_in_search},
          out_(out) {}

    ~LineParser() {
        for (auto& [key, regex_set] : leased_) {
            key.first->give_back(key.second, std::move(regex_set));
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
        for (const Injection& injection : grammar->injections) {
            if (auto t =
                    set_.resolve(syntax_, ContextRef{.syntax = "", .by_scope = true, .context = injection.context})) {
                add_injection(injection.selector, *t);
            }
        }
        for (const Syntax* injector : set_.injectors_of(syntax_)) {
            const Result<Grammar>& injected = injector->get();
            auto target = set_.resolve(*injector, ContextRef{});
            if (!injected || !target) {
                continue;
            }
            for (const ScopeSelector& selector : injected->injection_selectors) {
                add_injection(selector, *target);
            }
        }
        open(syntax_.scope);
        Frame frame = make_frame(Target{&syntax_, &main->second}, {}, nullptr);
        open_all(*frame.meta_scope);
        open_all(*frame.meta_content_scope);
        frames_.push_back(std::move(frame));
        inject(frames_.back());
        return {};
    }

    Result<void> parse_line(std::string_view line, std::size_t line_no) {
        line_ = line;
        line_key_ = line_no;
        search_line_.reset(line, line_key_);
        written_ = 0;
        earlier_lines_time_ += matching_time_;
        matching_time_ = Clock::duration::zero();
        std::size_t pos = 0;
        if (auto r = check_while_contexts(pos); !r) {
            return r;
        }
        if (auto r = run(pos); !r) {
            return r;
        }
        write_to(line.size());
        return {};
    }

private:
    // Per nesting of capture highlighting: the matches and lists a search loop works with.
    struct CaptureItem {
        std::size_t start, end;
        const CaptureRule* capture;
    };
    // Result of the last search on a line: valid for later starts up to its match.
    struct SearchCache {
        std::size_t line = std::string_view::npos;
        std::size_t from = 0;
        bool found = false;
        RegexMatch match;
    };
    struct Scratch {
        RegexMatch match;
        RegexMatch escape_match;
        std::size_t escape_frame = 0;
        std::vector<CaptureItem> items;
        std::vector<std::pair<std::size_t, std::size_t>> open_items;  // end, scope count
    };

    // Matches rules of the top frames from `from` to the end of line_.
    Result<void> run(std::size_t from) {
        Scratch& scratch = scratch_at(depth_);
        std::size_t empty_place = std::string_view::npos;
        int empty_count = 0;
        while (from <= line_.size()) {
            if (matching_time_ > limits_.time_per_line) {
                return base::err::fail("highlighting a line took too long");
            }
            if (earlier_lines_time_ + matching_time_ > limits_.time_per_call) {
                return base::err::fail("highlighting the code took too long");
            }
            Frame& top = frames_.back();
            auto found = search(top, from);
            if (!found) {
                return std::unexpected(std::move(found.error()));
            }
            const FlatRule* rule = nullptr;
            if (*found) {
                scratch.match = top.cache.match;
                rule = &top.compiled->rules[scratch.match.pattern];
            }
            auto injected = injected_match(top, from, rule != nullptr, scratch);
            if (!injected) {
                return std::unexpected(std::move(injected.error()));
            }
            if (*injected) {
                rule = *injected;
            }
            *found = rule != nullptr;
            auto escape = search_escape(from, scratch);
            if (!escape) {
                return std::unexpected(std::move(escape.error()));
            }
            if (*escape && (!*found || scratch.escape_match.start() <= scratch.match.start())) {
                if (auto r = apply_escape(scratch.escape_frame, scratch.escape_match); !r) {
                    return r;
                }
                from = std::max(from, scratch.escape_match.end());
                continue;
            }
            if (!*found) {
                break;
            }
            const RegexMatch& m = scratch.match;
            if (m.start() == m.end()) {
                if (rule->rule->op == MatchOp::None) {
                    from = next_char(line_, m.start());
                    continue;
                }
                if (m.start() == empty_place) {
                    if (++empty_count > max_empty_matches_at_one_place) {
                        from = next_char(line_, m.start());
                        continue;
                    }
                } else {
                    empty_place = m.start();
                    empty_count = 1;
                }
            }
            if (auto r = apply(*rule, m); !r) {
                return r;
            }
            from = m.end();
        }
        return {};
    }

    Scratch& scratch_at(std::size_t depth) {
        while (scratch_.size() <= depth) {
            scratch_.emplace_back();
        }
        return scratch_[depth];
    }

    struct Frame {
        Target target;
        // The context's meta scopes with the pushing match's groups filled in.
        const Scopes* meta_scope = nullptr;
        const Scopes* meta_content_scope = nullptr;
        // Scopes the context took off the stack; they open again when it ends.
        std::vector<std::string_view> cleared;
        const CompiledContext* compiled = nullptr;
        std::vector<Target> inherited;         // prototypes in force for contexts it pushes
        std::vector<std::string> push_groups;  // texts of the groups of the match that pushed it
        // Patterns with the pushing match's groups filled in, away from the anchor and at it.
        RegexSet* own_sets[2] = {nullptr, nullptr};
        // Where \G matches (a line key and position), when it matches only there; also at the start
        // of the next line when the anchor is at the end of its line.
        bool anchor_at_push_end = false;
        std::size_t anchor_line = std::string_view::npos;
        std::size_t anchor_pos = 0;
        bool anchor_at_line_end = false;
        RegexSet* escape = nullptr;  // embedded grammars end at this pattern
        const CaptureScopes* escape_captures = nullptr;
        std::size_t embed_scopes = 0;
        RegexSet* while_set = nullptr;
        SearchCache cache;
        // The injections whose selectors matched the scopes open when it started, and of those the
        // ones that win a tie with the context's own rules (bits by index in injections_).
        std::uint64_t injected = 0;
        std::uint64_t injected_left = 0;
    };

    // A context injected where its selectors match: its rules and its last search, shared by every
    // frame it joins.
    struct InjectionSource {
        Target target;
        std::vector<const ScopeSelector*> selectors;
        std::vector<std::size_t> states;  // where each selector's counters lie among a level's
        const CompiledContext* compiled = nullptr;
        RegexSet* own_sets[2] = {nullptr, nullptr};
        std::array<SearchCache, max_capture_depth + 1> caches;  // one per nesting of captures
    };

    const CompiledContext& compiled_for(const Target& target, const std::vector<Target>& inherited) {
        if (!inherited.empty()) {
            return set_.compiled_context(target, inherited, regex_limits_);
        }
        auto& slot = compiled_[target.context];
        if (!slot) {
            slot = &set_.compiled_context(target, inherited, regex_limits_);
        }
        return *slot;
    }

    // Before the first scope opens.
    void add_injection(const ScopeSelector& selector, const Target& target) {
        InjectionSource* source = nullptr;
        for (InjectionSource& known : injections_) {
            if (known.target == target) {
                source = &known;
            }
        }
        if (!source && injections_.size() < max_injections) {
            source = &injections_.emplace_back();
            source->target = target;
            source->compiled = &compiled_for(target, {});
        }
        if (source) {
            source->selectors.push_back(&selector);
            source->states.push_back(selector_states_.size());
            selector_states_.resize(selector_states_.size() + selector.state_size());
        }
    }

    // Marks the injections whose selectors match the scopes open now as taking part in the frame.
    void inject(Frame& frame) {
        const std::size_t width = selector_width();
        const std::span<const std::uint32_t> level(selector_states_.data() + selector_states_.size() - width, width);
        for (std::size_t i = 0; i < injections_.size(); ++i) {
            const std::uint64_t bit = std::uint64_t{1} << i;
            for (std::size_t k = 0; k < injections_[i].selectors.size(); ++k) {
                const ScopeSelector* selector = injections_[i].selectors[k];
                const auto state = level.subspan(injections_[i].states[k], selector->state_size());
                if ((frame.injected_left & bit) == 0 && selector->matches(state)) {
                    frame.injected |= bit;
                    if (selector->priority() == ScopeSelector::Priority::Left) {
                        frame.injected_left |= bit;
                    }
                }
            }
        }
    }

    // The injected rule whose match goes before the frame's own match (when `own_found`, the one
    // in scratch.match), its match then in scratch.match. Of the injections the leftmost match
    // wins, those of "L:" selectors first on ties; they win a tie with the own match too.
    Result<const FlatRule*> injected_match(const Frame& frame, std::size_t from, bool own_found, Scratch& scratch) {
        if (frame.injected == 0) {
            return nullptr;
        }
        InjectionSource* best = nullptr;
        bool best_left = false;
        for (const std::uint64_t bits : {frame.injected_left, frame.injected & ~frame.injected_left}) {
            for (std::size_t i = 0; i < injections_.size(); ++i) {
                if ((bits >> i & 1) == 0) {
                    continue;
                }
                InjectionSource& source = injections_[i];
                auto found = search_in(*source.compiled, source.own_sets, no_groups_, source.caches[depth_],
                                       at_anchor(frame, *source.compiled, from), from);
                if (!found) {
                    return std::unexpected(std::move(found.error()));
                }
                if (*found && (!best || source.caches[depth_].match.start() < best->caches[depth_].match.start())) {
                    best = &source;
                    best_left = bits == frame.injected_left;
                }
            }
        }
        if (!best) {
            return nullptr;
        }
        const RegexMatch& match = best->caches[depth_].match;
        if (own_found &&
            (match.start() > scratch.match.start() || (match.start() == scratch.match.start() && !best_left))) {
            return nullptr;
        }
        scratch.match = match;
        return &best->compiled->rules[match.pattern];
    }

    // `pushed_by` is the match that pushes the context; its groups fill back-references.
    Frame make_frame(const Target& target, const std::vector<Target>& inherited, const RegexMatch* pushed_by) {
        Frame frame;
        frame.target = target;
        frame.meta_scope = &target.context->meta_scope;
        frame.meta_content_scope = &target.context->meta_content_scope;
        if (pushed_by && target.context->scopes_refer_to_push) {
            const auto groups = group_views(line_, *pushed_by);
            frame.meta_scope = &keep(fill_in_groups(target.context->meta_scope, groups));
            frame.meta_content_scope = &keep(fill_in_groups(target.context->meta_content_scope, groups));
        }
        frame.compiled = &compiled_for(target, inherited);
        frame.inherited = inherited;
        if (pushed_by && (frame.compiled->refers_to_push || !target.context->while_regex.empty())) {
            frame.push_groups = group_texts(line_, *pushed_by);
        }
        const Result<Grammar>& grammar = target.syntax->get();
        frame.anchor_at_push_end = grammar && grammar->anchor_at_push_end;
        if (pushed_by) {
            set_anchor(frame, pushed_by->end());
        }
        if (!target.context->while_regex.empty()) {
            frame.while_set = &single_set(substitute_back_references(target.context->while_regex, frame.push_groups));
        }
        return frame;
    }

    // \G of the frame's patterns matches at `end` of this line.
    void set_anchor(Frame& frame, std::size_t end) const {
        frame.anchor_line = line_key_;
        frame.anchor_pos = end;
        frame.anchor_at_line_end = end >= line_.size();
    }

    // Whether \G may match at `from` in the patterns searched for the frame.
    bool at_anchor(const Frame& frame, const CompiledContext& compiled, std::size_t from) const {
        if (!compiled.anchored || !frame.anchor_at_push_end) {
            return compiled.anchored;
        }
        return (frame.anchor_line == line_key_ && frame.anchor_pos == from) ||
               (frame.anchor_at_line_end && from == 0 && frame.anchor_line + 1 == line_key_);
    }

    // The context's patterns with the groups filled in; one set per context, anchor variant and
    // group texts.
    RegexSet& filled_in_set(const CompiledContext& compiled, bool at_anchor, const std::vector<std::string>& groups) {
        auto& slot = filled_in_sets_[{&compiled, at_anchor, groups}];
        if (slot) {
            return *slot;
        }
        const std::vector<std::string>& patterns = compiled.sources_for(at_anchor);
        std::vector<std::string> sources;
        for (std::size_t i = 0; i < compiled.rules.size(); ++i) {
            sources.push_back(compiled.rules[i].rule->refers_to_push ? substitute_back_references(patterns[i], groups)
                                                                     : patterns[i]);
        }
        std::vector<std::size_t> kept;
        slot = RegexSet::compile(sources, &kept, regex_limits_);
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

    // The pattern set of the compiled rules; `own_sets` keeps those with `groups` filled in.
    RegexSet& set_of(const CompiledContext& compiled, bool at_anchor, RegexSet* (&own_sets)[2],
                     const std::vector<std::string>& groups) {
        if (compiled.refers_to_push) {
            RegexSet*& own = own_sets[at_anchor];
            if (!own) {
                own = &filled_in_set(compiled, at_anchor, groups);
            }
            return *own;
        }
        auto& leased = leased_[{&compiled, at_anchor}];
        if (!leased) {
            leased = compiled.take(at_anchor, regex_limits_);
        }
        return *leased;
    }

    // The frame's next match from `from` into its cache.
    Result<bool> search(Frame& frame, std::size_t from) {
        return search_in(*frame.compiled, frame.own_sets, frame.push_groups, frame.cache,
                         at_anchor(frame, *frame.compiled, from), from);
    }

    // The next match of the compiled rules from `from` into `cache`. Searches where \G may match
    // depend on their start, so their results are not kept.
    Result<bool> search_in(const CompiledContext& compiled, RegexSet* (&own_sets)[2],
                           const std::vector<std::string>& groups, SearchCache& cache, bool anchor, std::size_t from) {
        if (!anchor && cache.line == line_key_ && cache.from <= from && (!cache.found || from <= cache.match.start())) {
            return cache.found;
        }
        RegexSet& set = set_of(compiled, anchor, own_sets, groups);
        const auto started = Clock::now();
        auto found = set.search(search_line_, from, line_.size(), cache.match);
        matching_time_ += Clock::now() - started;
        cache.line = found && !anchor ? line_key_ : std::string_view::npos;
        if (found) {
            cache.from = from;
            cache.found = *found;
        }
        return found;
    }

    // The escape of the innermost embedding above the floor, with its frame.
    Result<bool> search_escape(std::size_t from, Scratch& scratch) {
        for (std::size_t i = frames_.size(); i-- > frame_floor_;) {
            if (frames_[i].escape) {
                scratch.escape_frame = i;
                return frames_[i].escape->search(search_line_, from, line_.size(), scratch.escape_match);
            }
        }
        return false;
    }

    // Ends the contexts whose while pattern fails at the line's start; \G of the context left on top
    // then matches where the last while match ended.
    Result<void> check_while_contexts(std::size_t& pos) {
        bool matched = false;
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
                break;
            }
            matched = true;
            const Context& context = *frames_[i].target.context;
            if (auto r = write_match(while_match_, {}, context.while_captures, context.scopes_refer_to_push,
                                     frames_[i].target.syntax);
                !r) {
                return r;
            }
            pos = while_match_.end();
        }
        if (matched) {
            set_anchor(frames_.back(), pos);
        }
        return {};
    }

    Result<void> apply(const FlatRule& flat, const RegexMatch& m) {
        const MatchRule& rule = *flat.rule;
        switch (rule.op) {
            case MatchOp::None: return write_match(m, rule, flat.owner);
            case MatchOp::Pop: {
                const std::size_t count = std::min(rule.pop_count, frames_.size() - 1 - frame_floor_);
                if (count == 0) {
                    return write_match(m, rule, flat.owner);
                }
                close_n(m.start(), frames_.back().meta_content_scope->size() + frames_.back().embed_scopes);
                if (auto r = write_match(m, rule, flat.owner); !r) {
                    return r;
                }
                close_n(m.end(), frames_.back().meta_scope->size());
                restore_cleared(frames_.back());
                frames_.pop_back();
                for (std::size_t k = 1; k < count; ++k) {
                    pop_frame_entirely(m.end());
                }
                return {};
            }
            case MatchOp::Push:
            case MatchOp::Set:
            case MatchOp::Embed: return push(flat, m);
        }
        return {};
    }

    Result<void> push(const FlatRule& flat, const RegexMatch& m) {
        const MatchRule& rule = *flat.rule;
        std::vector<Target> targets;
        for (const ContextRef& ref : rule.targets) {
            if (auto t = set_.resolve(*flat.owner, ref)) {
                targets.push_back(*t);
            }
        }
        if (targets.empty()) {
            return write_match(m, rule, flat.owner);
        }
        std::vector<Target> inherited = frames_.back().inherited;
        for (const ContextRef& ref : rule.with_prototype) {
            if (auto t = set_.resolve(*flat.owner, ref)) {
                inherited.push_back(*t);
            }
        }
        if (rule.op == MatchOp::Set) {
            if (frames_.size() > frame_floor_ + 1) {
                pop_frame_entirely(m.start());
            } else {
                const Frame& old = frames_.back();
                close_n(m.start(), old.meta_content_scope->size() + old.meta_scope->size());
                restore_cleared(frames_.back());
                frames_.pop_back();
            }
        }
        if (frames_.size() + targets.size() > limits_.max_context_depth) {
            return base::err::fail("contexts nest too deep");
        }
        for (std::size_t k = 0; k < targets.size(); ++k) {
            Frame frame = make_frame(targets[k], inherited, &m);
            write_to(m.start());
            clear_scopes(frame);
            open_all(*frame.meta_scope);
            if (k + 1 < targets.size()) {
                open_all(*frame.meta_content_scope);
            }
            frames_.push_back(std::move(frame));
            if (k + 1 < targets.size()) {
                inject(frames_.back());
            }
        }
        if (auto r = write_match(m, rule, flat.owner); !r) {
            return r;
        }
        Frame& top = frames_.back();
        if (rule.op == MatchOp::Embed) {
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
        open_all(*top.meta_content_scope);
        inject(top);
        return {};
    }

    Result<void> apply_escape(std::size_t embed_frame, const RegexMatch& m) {
        while (frames_.size() > embed_frame + 1) {
            pop_frame_entirely(m.start());
        }
        Frame& frame = frames_.back();
        close_n(m.start(), frame.meta_content_scope->size() + frame.embed_scopes);
        if (auto r = write_match(m, Scopes{}, *frame.escape_captures, false, frame.target.syntax); !r) {
            return r;
        }
        close_n(m.end(), frames_.back().meta_scope->size());
        if (frames_.size() > frame_floor_ + 1) {
            restore_cleared(frames_.back());
            frames_.pop_back();
        } else {
            frames_.back().escape = nullptr;
        }
        return {};
    }

    void pop_frame_entirely(std::size_t at) {
        const Frame& frame = frames_.back();
        close_n(at, frame.meta_content_scope->size() + frame.embed_scopes + frame.meta_scope->size());
        restore_cleared(frames_.back());
        frames_.pop_back();
    }

    // Takes the scopes a context clears off the stack, closing their spans.
    void clear_scopes(Frame& frame) {
        const std::size_t count = std::min(frame.target.context->clear_scopes, open_scopes_.size());
        if (count == 0) {
            return;
        }
        frame.cleared.assign(open_scopes_.end() - static_cast<std::ptrdiff_t>(count), open_scopes_.end());
        close_n(written_, count);
    }
    void restore_cleared(const Frame& frame) {
        for (std::string_view scope : frame.cleared) {
            open(scope);
        }
    }

    Result<void> write_match(const RegexMatch& m, const MatchRule& rule, const Syntax* owner) {
        return write_match(m, rule.scope, rule.captures, rule.scopes_refer_to_groups, owner);
    }

    // The match's own scopes around its text, capture scopes nested by position; a capture with
    // patterns has its text highlighted by them. `dynamic`: scope names refer to the groups.
    Result<void> write_match(const RegexMatch& m, const Scopes& rule_scopes, const CaptureScopes& captures,
                             bool dynamic, const Syntax* owner) {
        std::vector<std::string_view> groups;
        if (dynamic) {
            groups = group_views(line_, m);
        }
        const Scopes& scopes = dynamic ? keep(fill_in_groups(rule_scopes, groups)) : rule_scopes;
        write_to(m.start());
        open_all(scopes);
        if (captures.empty()) {
            close_n(m.end(), scopes.size());
            return {};
        }
        Scratch& scratch = scratch_at(depth_);
        std::vector<CaptureItem>& items = scratch.items;
        items.clear();
        for (const CaptureRule& capture : captures) {
            const std::size_t group = capture.group;
            if (group < m.groups.size() && m.groups[group].first >= 0 &&
                m.groups[group].second > m.groups[group].first) {
                items.push_back(CaptureItem{static_cast<std::size_t>(m.groups[group].first),
                                            static_cast<std::size_t>(m.groups[group].second), &capture});
            }
        }
        std::stable_sort(items.begin(), items.end(), [](const CaptureItem& a, const CaptureItem& b) {
            return a.start != b.start ? a.start < b.start : a.end > b.end;
        });
        // Nested highlighting works on the scratch of the next depth, so these lists stay put.
        auto& open_items = scratch.open_items;
        open_items.clear();
        // Text up to here was written by a capture's own patterns; captures inside it are skipped.
        std::size_t patterned_to = 0;
        for (const CaptureItem& item : items) {
            if (item.start < patterned_to) {
                continue;
            }
            while (!open_items.empty() && open_items.back().first <= item.start) {
                close_n(open_items.back().first, open_items.back().second);
                open_items.pop_back();
            }
            const std::size_t end = open_items.empty() ? item.end : std::min(item.end, open_items.back().first);
            write_to(item.start);
            const Scopes& capture_scopes =
                dynamic ? keep(fill_in_groups(item.capture->scopes, groups)) : item.capture->scopes;
            open_all(capture_scopes);
            if (!item.capture->patterns.empty() && owner && depth_ < max_capture_depth) {
                if (auto r = highlight_capture(*owner, item.capture->patterns, item.start, end); !r) {
                    return r;
                }
                patterned_to = end;
            }
            open_items.emplace_back(end, capture_scopes.size());
        }
        while (!open_items.empty()) {
            close_n(open_items.back().first, open_items.back().second);
            open_items.pop_back();
        }
        close_n(m.end(), scopes.size());
        return {};
    }

    // Highlights [start, end) of the line with the rules of the context: the line ends at `end`
    // meanwhile, and contexts pushed inside end there.
    Result<void> highlight_capture(const Syntax& owner, const std::string& context, std::size_t start,
                                   std::size_t end) {
        auto target = set_.resolve(owner, ContextRef{.syntax = "", .by_scope = true, .context = context});
        if (!target) {
            return {};
        }
        const std::string_view whole = line_;
        const std::size_t whole_key = line_key_;
        const std::size_t floor = frame_floor_;
        const std::size_t base = frames_.size();
        line_ = whole.substr(0, end);
        line_key_ = next_span_key_++;
        search_line_.narrow(start, end, line_key_);
        frame_floor_ = base;
        ++depth_;
        frames_.push_back(make_frame(*target, {}, nullptr));
        inject(frames_.back());
        auto result = run(start);
        write_to(end);
        while (frames_.size() > base) {
            pop_frame_entirely(end);
        }
        --depth_;
        frame_floor_ = floor;
        line_ = whole;
        line_key_ = whole_key;
        search_line_.widen(line_, start, line_key_);
        return result;
    }

    const Scopes& keep(Scopes scopes) { return filled_scopes_.emplace_back(std::move(scopes)); }

    void write_to(std::size_t pos) {
        pos = std::min(pos, line_.size());
        if (pos > written_) {
            out_.text(line_.substr(written_, pos - written_));
            written_ = pos;
        }
    }
    void open(std::string_view scope) {
        out_.open(scope);
        open_scopes_.push_back(scope);
        advance_selector_states(scope);
    }
    // The counters of every injection selector for each level of open_scopes_, the empty stack
    // first: a push adds the level's counters moved on by the scope, a pop drops them.
    std::size_t selector_width() const { return selector_states_.size() / (open_scopes_.size() + 1); }
    void advance_selector_states(std::string_view scope) {
        const std::size_t width = selector_states_.size() / open_scopes_.size();
        if (width == 0) {
            return;
        }
        const std::size_t level = selector_states_.size();
        selector_states_.resize(level + width);
        std::copy_n(selector_states_.begin() + static_cast<std::ptrdiff_t>(level - width), width,
                    selector_states_.begin() + static_cast<std::ptrdiff_t>(level));
        const std::span<std::uint32_t> state(selector_states_.data() + level, width);
        for (const InjectionSource& source : injections_) {
            for (std::size_t k = 0; k < source.selectors.size(); ++k) {
                source.selectors[k]->advance(state.subspan(source.states[k], source.selectors[k]->state_size()), scope);
            }
        }
    }
    void open_all(const Scopes& scopes) {
        for (const std::string& s : scopes) {
            open(s);
        }
    }
    void close_n(std::size_t at, std::size_t count) {
        write_to(at);
        for (std::size_t i = 0; i < count && !open_scopes_.empty(); ++i) {
            out_.close();
            selector_states_.resize(selector_states_.size() - selector_width());
            open_scopes_.pop_back();
        }
    }

    const SyntaxSet::Impl& set_;
    const Syntax& syntax_;
    const HighlightLimits& limits_;
    RegexLimits regex_limits_;
    ScopeSink& out_;
    std::vector<Frame> frames_;
    std::map<std::pair<const CompiledContext*, bool>, std::unique_ptr<RegexSet>> leased_;
    std::unordered_map<const Context*, const CompiledContext*> compiled_;  // without inherited prototypes
    std::map<std::tuple<const CompiledContext*, bool, std::vector<std::string>>, std::unique_ptr<RegexSet>>
        filled_in_sets_;
    std::map<std::string, std::unique_ptr<RegexSet>> single_sets_;
    std::deque<Scratch> scratch_;
    std::size_t depth_ = 0;        // nesting of capture highlighting
    std::size_t frame_floor_ = 0;  // frames below it belong to the enclosing match
    RegexMatch while_match_;
    std::vector<InjectionSource> injections_;
    const std::vector<std::string> no_groups_;
    std::vector<std::string_view> open_scopes_;  // mirrors the sink's open scopes
    std::vector<std::uint32_t> selector_states_;
    std::deque<Scopes> filled_scopes_;  // scope names with groups filled in
    std::string_view line_;
    SearchLine search_line_;
    // Key of the text being searched: the line number, or one past every line for a capture's text.
    std::size_t line_key_ = 0;
    std::size_t next_span_key_ = std::size_t{1} << 62;
    std::size_t written_ = 0;
    // Time spent in searches on this line and on the lines before (compiling patterns does not count).
    Clock::duration matching_time_{};
    Clock::duration earlier_lines_time_{};
};

}  // namespace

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
    if (auto r = highlight_scopes(id, code, out, limits); !r) {
        return std::unexpected(std::move(r.error()));
    }
    return std::move(out).finish();
}

}  // namespace vantle_publish_core::render::code_highlight
