/*
 * Resolves names during a render by searching a stack of frames from the innermost outwards and
 * then the context. The search stops at the first macro or origin frame, so a macro body does not
 * see its caller's variables, yet it still reaches the context. Within a frame, assigned variables
 * come before the loop's own names. `lookup` and `lookup_plain` return handles, while `held_plain`
 * returns a bare pointer to a value that already exists. Assignments and loop signals act on the
 * top frame, except that a global assignment skips loop frames.
 */
#include "renderer/call_stack.hpp"

namespace vexa::renderer {

namespace {

// Splits "a.b.c" into "a" and "b.c"; without a dot the tail is empty.
std::pair<std::string_view, std::string_view> split_first_dot(std::string_view name) {
    auto dot = name.find('.');
    if (dot == std::string_view::npos) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

namespace {

// Quotes, slashes and tildes need the JSON pointer form.
bool needs_pointer(std::string_view path) {
    for (char c : path) {
        if (c == '"' || c == '/' || c == '~') return true;
    }
    return false;
}

// A dotted path with nothing but plain segments (no quotes, slashes or tildes) is resolved
// segment by segment; anything else goes through the JSON pointer. `plain` says the path is
// known to be plain.
const Value* resolve_dotted(const Value& root, std::string_view path, bool plain) {
    if (!plain && needs_pointer(path)) return resolve_pointer(root, get_json_pointer(path));
    const Value* at = &root;
    std::size_t pos = 0;
    while (at != nullptr) {
        std::size_t dot = path.find('.', pos);
        std::string_view segment = path.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        // Objects are searched by the segment as it stands. Other values go through a one-segment
        // pointer, so "items.0" can reach an array element; the segment needs no escaping because
        // a plain path holds no slash or tilde.
        if (at->is_object()) {
            at = at->find(segment);
        } else {
            std::string pointer = "/";
            pointer.append(segment);
            at = resolve_pointer(*at, pointer);
        }
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
    }
    return at;
}

}  // namespace

// `tail` is the path below `value`, without the name of the variable itself. A path that leads
// nowhere gives no value.
std::optional<ValueHandle> value_by_pointer(std::string_view tail, const ValueHandle& value, bool plain) {
    const Value* found = resolve_dotted(value.get(), tail, plain);
    if (found == nullptr) return std::nullopt;
    return value.part(found);
}

const std::shared_ptr<const Value>* StackFrame::variable(std::string_view name) const {
    for (const auto& [var, value] : variables) {
        if (var == name) return &value;
    }
    return nullptr;
}

// An empty result means that this frame has no answer and the caller goes on to the next one
// outwards. That includes a variable whose value lacks the requested part, which first falls
// through to the loop names below.
std::optional<ValueHandle> StackFrame::find_value(std::string_view name, std::string_view head, std::string_view tail,
                                                  bool plain) const {
    // Comparing sizes tells "a." from "a", although both have an empty tail.
    bool dotted = head.size() != name.size();
    if (const auto* var = variable(head)) {
        if (!dotted) return ValueHandle::shared(*var);
        // The new pointer aims at the part but shares ownership of the whole variable, so the part
        // outlives the frame or a later reassignment.
        if (const Value* found = resolve_dotted(**var, tail, plain))
            return ValueHandle::shared(std::shared_ptr<const Value>(*var, found));
    }
    if (!active_loop) return std::nullopt;
    const ForLoop& loop = *active_loop;
    if (loop.keyed && loop.key_var && *loop.key_var == name) return ValueHandle(Value(loop.current_key()));
    if (head == "loop") {
        // `index` counts from 1 and `index0` from 0: for the third of three items they are 3 and
        // 2, and `last` is true.
        if (tail == "index") return ValueHandle(Value(static_cast<std::uint64_t>(loop.index + 1)));
        if (tail == "index0") return ValueHandle(Value(static_cast<std::uint64_t>(loop.index)));
        if (tail == "first") return ValueHandle(Value(loop.index == 0));
        if (tail == "last") return ValueHandle(Value(loop.index + 1 == loop.len()));
        return std::nullopt;
    }
    if (name == loop.value_var) return loop.current_value();
    if (dotted && head == loop.value_var && !tail.empty()) return value_by_pointer(tail, loop.current_value(), plain);
    return std::nullopt;
}

// Finds values without creating any, so the pointer lasts no longer than the frame's hold on the
// value. A null result has two meanings: with `made` false the search may go on outwards, with
// `made` true it has to end here. The tail must be plain.
const Value* StackFrame::find_held(std::string_view name, std::string_view head, std::string_view tail,
                                   bool& made) const {
    bool dotted = head.size() != name.size();
    if (const auto* var = variable(head)) {
        if (!dotted) return var->get();
        if (const Value* found = resolve_dotted(**var, tail, true)) return found;
    }
    if (!active_loop) return nullptr;
    const ForLoop& loop = *active_loop;
    // Keys and loop counters exist only as values built on demand, so there is nothing to point
    // at.
    if ((loop.keyed && loop.key_var && *loop.key_var == name) || head == "loop") {
        made = true;
        return nullptr;
    }
    const bool whole = name == loop.value_var;
    if (!whole && !(dotted && head == loop.value_var && !tail.empty())) return nullptr;
    const Value* item = loop.current_held();
    if (item == nullptr) {
        made = true;
        return nullptr;
    }
    if (whole) return item;
    if (const Value* found = resolve_dotted(*item, tail, true)) return found;
    // The item has no such part, and no outer frame is asked.
    made = true;
    return nullptr;
}

// `first_dot` must be the position of the first dot in `name`, or npos when there is none. A null
// result does not say that the name is unknown: the value may be one that has to be made.
const Value* CallStack::held_plain(std::string_view name, std::size_t first_dot) const {
    const std::string_view head = name.substr(0, first_dot);
    const std::string_view tail = first_dot == std::string_view::npos ? std::string_view() : name.substr(first_dot + 1);
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
        bool made = false;
        if (const Value* v = it->find_held(name, head, tail, made)) return v;
        if (made) return nullptr;
        // This ends the walk over the frames, not the search; the context is still asked below.
        if (it->kind == FrameKind::Macro || it->kind == FrameKind::Origin) break;
    }
    const Value* entry = context_.get(head);
    if (entry == nullptr || first_dot == std::string_view::npos) return entry;
    return resolve_dotted(*entry, tail, true);
}

// The origin frame lies under all others, so `frames_.back()` is valid as long as pops match
// pushes. Frames keep a pointer to their template, which must outlive them.
CallStack::CallStack(const Context& context, const Template& tpl) : context_(context) {
    frames_.reserve(8);
    StackFrame origin;
    origin.kind = FrameKind::Origin;
    origin.name = "ORIGIN";
    origin.current_template = &tpl;
    frames_.push_back(std::move(origin));
}

void CallStack::push_for_loop_frame(std::string_view value_name, ForLoop loop) {
    StackFrame frame;
    frame.kind = FrameKind::Loop;
    frame.name = value_name;
    // A loop runs in the template that contains it, so the frame takes over the template of the
    // frame below.
    frame.current_template = frames_.back().current_template;
    frame.active_loop = std::move(loop);
    frames_.push_back(std::move(frame));
}

// An include frame does not end a lookup, so the included template sees the variables and loops
// around it.
void CallStack::push_include_frame(std::string_view name, const Template& tpl) {
    StackFrame frame;
    frame.kind = FrameKind::Include;
    frame.name = name;
    frame.current_template = &tpl;
    frames_.push_back(std::move(frame));
}

// Must pair with an earlier push. Removing the origin frame would leave the methods that read
// `frames_.back()` without a frame.
void CallStack::pop() { frames_.pop_back(); }

// The arguments become the frame's first variables, and its kind hides the frames below from
// lookups.
void CallStack::push_macro_call_frame(std::string_view namespace_, std::string_view name, Variables arguments,
                                      const Template& tpl) {
    StackFrame frame;
    frame.kind = FrameKind::Macro;
    frame.name = name;
    frame.namespace_ = namespace_;
    frame.variables = std::move(arguments);
    frame.current_template = &tpl;
    frames_.push_back(std::move(frame));
}

// The quick form of `lookup`: the name must hold no quotes, slashes or tildes, and the caller
// supplies the position of the first dot, under the same rule as `held_plain`.
std::optional<ValueHandle> CallStack::lookup_plain(std::string_view name, std::size_t first_dot) const {
    const std::string_view head = name.substr(0, first_dot);
    const std::string_view tail = first_dot == std::string_view::npos ? std::string_view() : name.substr(first_dot + 1);
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
        if (auto v = it->find_value(name, head, tail, true)) return v;
        if (it->kind == FrameKind::Macro || it->kind == FrameKind::Origin) break;
    }
    const Value* entry = context_.get(head);
    if (entry == nullptr) return std::nullopt;
    if (first_dot == std::string_view::npos) return ValueHandle::borrowed(entry);
    const Value* found = resolve_dotted(*entry, tail, true);
    if (found == nullptr) return std::nullopt;
    return ValueHandle::borrowed(found);
}

// Takes names in any form. Frames compare the part before the first dot as written; the context
// may need the pointer form, in which a quoted segment can itself contain dots.
std::optional<ValueHandle> CallStack::lookup(std::string_view name) const {
    auto [head, tail] = split_first_dot(name);
    const bool plain = !needs_pointer(tail);
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
        if (auto v = it->find_value(name, head, tail, plain)) return v;
        if (it->kind == FrameKind::Macro || it->kind == FrameKind::Origin) break;
    }
    // Without a dot the whole name is the key, whatever characters it holds.
    if (name.find('.') == std::string_view::npos) {
        if (const Value* v = context_.get(name)) return ValueHandle::borrowed(v);
        return std::nullopt;
    }
    if (!needs_pointer(name)) {
        auto dot = name.find('.');
        const Value* entry = context_.get(name.substr(0, dot));
        if (entry == nullptr) return std::nullopt;
        const Value* found = resolve_dotted(*entry, name.substr(dot + 1), true);
        if (found == nullptr) return std::nullopt;
        return ValueHandle::borrowed(found);
    }
    std::string pointer = get_json_pointer(name);
    // The first segment names the entry; the rest is resolved inside it.
    auto second = pointer.find('/', 1);
    // For "/a~1b/c" the second slash is at 5, so the segment is the 4 characters "a~1b" and the
    // rest is "/c".
    std::string_view first_segment =
        std::string_view(pointer).substr(1, second == std::string::npos ? std::string::npos : second - 1);
    // Undoes the pointer escapes in two passes, "~1" before "~0". The order matters: "~01" has to
    // become "~1", but decoding "~0" first would produce a new "~1" and turn it into a slash.
    std::string key;
    key.reserve(first_segment.size());
    for (std::size_t i = 0; i < first_segment.size(); ++i) {
        if (first_segment[i] == '~' && i + 1 < first_segment.size() && first_segment[i + 1] == '1') {
            key.push_back('/');
            ++i;
        } else {
            key.push_back(first_segment[i]);
        }
    }
    std::string decoded;
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (key[i] == '~' && i + 1 < key.size() && key[i + 1] == '0') {
            decoded.push_back('~');
            ++i;
        } else {
            decoded.push_back(key[i]);
        }
    }
    const Value* entry = context_.get(decoded);
    if (entry == nullptr) return std::nullopt;
    std::string_view rest = second == std::string::npos ? std::string_view() : std::string_view(pointer).substr(second);
    const Value* found = resolve_pointer(*entry, rest);
    if (found == nullptr) return std::nullopt;
    return ValueHandle::borrowed(found);
}

// Without `global` the value goes to the top frame, so inside a loop it lasts for one iteration.
// With it, the nearest frame that is not a loop takes it, which may be an include or macro frame
// and not the origin.
void CallStack::add_assignment(std::string_view name, bool global, ValueHandle value) {
    StackFrame* target = &frames_.back();
    if (global) {
        for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
            if (it->kind != FrameKind::Loop) {
                target = &*it;
                break;
            }
        }
    }
    auto shared = std::move(value).share();
    // Overwriting an existing entry keeps one entry per name, which matters because `variable`
    // returns the first it finds.
    for (auto& [var, v] : target->variables) {
        if (var == name) {
            v = std::move(shared);
            return;
        }
    }
    target->variables.emplace_back(std::string(name), std::move(shared));
}

Result<void> CallStack::increment_for_loop() {
    auto& top = frames_.back();
    if (!top.active_loop) return fail(Error("Attempted `increment` while not in `for loop`"));
    // Assignments made in one iteration must not be visible in the next.
    top.variables.clear();
    top.active_loop->advance();
    return {};
}

bool CallStack::should_break_for_loop() const {
    const auto& top = frames_.back();
    return top.active_loop && top.active_loop->signal == LoopSignal::Break;
}

// True after either signal, as both skip the rest of the body; `should_break_for_loop` then tells
// whether the loop itself ends.
bool CallStack::should_stop_body() const {
    const auto& top = frames_.back();
    return top.active_loop && top.active_loop->signal != LoopSignal::Run;
}

// Reports false when the top frame is not a loop, even if a loop lies further down, as in an
// included template.
bool CallStack::signal_break() {
    auto& top = frames_.back();
    if (!top.active_loop) return false;
    top.active_loop->signal = LoopSignal::Break;
    return true;
}

bool CallStack::signal_continue() {
    auto& top = frames_.back();
    if (!top.active_loop) return false;
    top.active_loop->signal = LoopSignal::Continue;
    return true;
}

// Copies what is visible into one object, leaving out the `loop` counters.
Value CallStack::current_context_cloned() const {
    base::json::Object visible;
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
        for (const auto& [name, value] : it->variables) visible.insert_or_assign(name, *value);
        if (it->active_loop) {
            const auto& loop = *it->active_loop;
            // Once the loop has moved past its last item there is no current value to read.
            if (loop.index < loop.len()) {
                visible.insert_or_assign(std::string(loop.value_var), loop.current_value().get());
                if (loop.keyed && loop.key_var)
                    visible.insert_or_assign(std::string(*loop.key_var), Value(loop.current_key()));
            }
        }
        // A macro frame ends the collection: neither the frames below it nor the context are
        // included.
        if (it->kind == FrameKind::Macro) return Value(std::move(visible));
    }
    base::json::Object out = context_.to_json().as_object();
    // Names from the frames replace context entries of the same name.
    for (auto& [name, value] : visible) out.insert_or_assign(name, std::move(value));
    return Value(std::move(out));
}

}  // namespace vexa::renderer
