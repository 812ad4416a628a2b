#pragma once
// The scopes of one render: the origin, macro calls, loops and included templates, and the
// look-up of variable names through them and the caller's context.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "renderer/for_loop.hpp"
#include "renderer/value_handle.hpp"
#include "vexa/context.hpp"
#include "vexa/template.hpp"

namespace vexa::renderer {

enum class FrameKind { Origin, Macro, Loop, Include };

using Variables = std::vector<std::pair<std::string, std::shared_ptr<const Value>>>;

struct StackFrame {
    FrameKind kind = FrameKind::Origin;
    std::string_view name;
    Variables variables;
    const Template* current_template = nullptr;
    std::optional<ForLoop> active_loop;
    std::string_view namespace_;

    // Looks `name` up in this frame alone; `head` and `tail` are its parts around the first dot,
    // `plain` whether the tail has plain segments only (no quotes, slashes or tildes).
    std::optional<ValueHandle> find_value(std::string_view name, std::string_view head, std::string_view tail,
                                          bool plain) const;
    const std::shared_ptr<const Value>* variable(std::string_view name) const;
    // `find_value` of a plain path where this frame holds the value; nullptr otherwise, and
    // `made` set when the frame would make it (so that no outer frame may answer).
    const Value* find_held(std::string_view name, std::string_view head, std::string_view tail, bool& made) const;
};

// The part of `value` at the dotted `tail` (a JSON pointer made by `get_json_pointer`).
std::optional<ValueHandle> value_by_pointer(std::string_view tail, const ValueHandle& value, bool plain = false);

class CallStack {
public:
    CallStack(const Context& context, const Template& tpl);

    void push_for_loop_frame(std::string_view value_name, ForLoop loop);
    void push_include_frame(std::string_view name, const Template& tpl);
    void push_macro_call_frame(std::string_view namespace_, std::string_view name, Variables arguments,
                               const Template& tpl);
    void pop();

    std::optional<ValueHandle> lookup(std::string_view name) const;
    // `lookup` of a path of plain segments (no square brackets, quotes, slashes or tildes) whose
    // first dot is at `first_dot`, as the parser found them.
    std::optional<ValueHandle> lookup_plain(std::string_view name, std::size_t first_dot) const;
    // What `lookup_plain` finds, where a frame or the context holds it; nullptr when it is
    // missing or made on demand (loop counters and keys, the clusters of a text), which
    // `lookup_plain` answers. Good until the stack next changes.
    const Value* held_plain(std::string_view name, std::size_t first_dot) const;
    void add_assignment(std::string_view name, bool global, ValueHandle value);
    Result<void> increment_for_loop();
    bool should_break_for_loop() const;
    bool should_stop_body() const;
    // False when the top frame has no loop.
    bool signal_break();
    bool signal_continue();

    const StackFrame& top_frame() const { return frames_.back(); }
    const Template& current_template() const { return *frames_.back().current_template; }
    // The visible variables merged over the caller's context (inside a macro, the macro's alone).
    Value current_context_cloned() const;

private:
    std::vector<StackFrame> frames_;
    const Context& context_;
};

}  // namespace vexa::renderer
