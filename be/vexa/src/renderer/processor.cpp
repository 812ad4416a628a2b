/*
 * Renders a template to a string by walking its syntax tree, within limits on depth, steps and
 * size. render_template picks the root ancestor, gathers the macros and runs a Processor;
 * render_node then handles one node at a time and goes through render_body for nested ones.
 * call_stack_ holds the frames of includes and loops, while block_stack_ records which ancestor
 * level supplied a block. Failures return through Result without undoing either stack, so render
 * still finds them in place when it describes the failure.
 */
#include "renderer/processor.hpp"

#include <new>
#include <stdexcept>

#include "base/text/utf8.hpp"
#include "renderer/renderer.hpp"
#include "template_tree.hpp"

namespace vexa::renderer {

Result<std::string> buffer_to_string(std::string_view context, std::string bytes) {
    if (base::text::is_valid_utf8(bytes)) return bytes;
    auto valid = base::text::valid_utf8_prefix(bytes);
    return fail(Error::utf8_conversion(std::string(context),
                                       "invalid utf-8 sequence starting at index " + std::to_string(valid)));
}

namespace {

Result<std::string> render_template(const Template& tpl, const Vexa& engine, const Context& context, bool autoescape) {
    const Template* root = &tpl;
    if (!tpl.ancestors.empty()) {
        // ancestors runs from the nearest parent to the root, so the last one supplies the nodes
        // to walk. For ancestors [parent, base], base's nodes are rendered, and render_block fills
        // in its blocks with a search that starts from tpl.
        auto it = engine.templates.find(tpl.ancestors.back());
        if (it == engine.templates.end()) return fail(Error::template_not_found(tpl.ancestors.back()));
        root = &it->second;
    }
    auto macros = MacroCollection::from_original_template(tpl, engine);
    if (!macros) return fail(std::move(macros.error()));
    Processor processor(tpl, *root, engine, context, std::move(*macros), autoescape);
    std::string out;
    out.reserve(2000);
    if (auto r = processor.render(out); !r) return fail(std::move(r.error()));
    return buffer_to_string("converting rendered buffer to string", std::move(out));
}

}  // namespace

Result<std::string> render(const Template& tpl, const Vexa& engine, const Context& context, bool autoescape) {
    // A host filter or function may still exhaust memory; the render fails, the process goes on.
    try {
        return render_template(tpl, engine, context, autoescape);
    } catch (const std::bad_alloc&) {
        return fail(Error("Render of '" + tpl.name + "' ran out of memory"));
    } catch (const std::length_error&) {
        // Standard strings and vectors throw length_error when asked to grow past max_size, so it
        // counts as running out of memory too.
        return fail(Error("Render of '" + tpl.name + "' ran out of memory"));
    }
}

Processor::Processor(const Template& tpl, const Template& root, const Vexa& engine, const Context& context,
                     MacroCollection macros, bool autoescape)
    : template_(tpl),
      root_template_(root),
      engine_(engine),
      limits_(engine.limits),
      budget_(engine.limits),
      call_stack_(context, tpl),
      macros_(std::move(macros)),
      autoescape_(autoescape),
      root_context_(context) {}

const Template* Processor::find_template(std::string_view name) const {
    auto it = engine_.templates.find(std::string(name));
    return it == engine_.templates.end() ? nullptr : &it->second;
}

Result<void> Processor::render(std::string& out) {
    for (const auto& node : root_template_.tree->nodes) {
        auto r = render_node(node, out);
        // The test follows the node, so the buffer can briefly exceed the limit; a buffer exactly
        // at the limit passes.
        if (r && out.size() > limits_.max_output_bytes) r = fail(output_too_large(limits_));
        // A spent budget whose failure a caller dropped still ends the render.
        if (r && budget_.spent()) r = spend(0);
        if (!r) return fail(Error::chain(get_error_location(), std::move(r.error())));
    }
    return {};
}

Result<void> Processor::render_body(const ast::Body& body, std::string& out) {
    for (const auto& node : body) {
        if (auto r = render_node(node, out); !r) return r;
        if (out.size() > limits_.max_output_bytes) return fail(output_too_large(limits_));
        // A break or continue inside an `if` has to end this body as well as the branch's own. The
        // signal stays set, so each enclosing render_body stops here in turn until render_for
        // deals with it.
        if (call_stack_.should_stop_body()) break;
    }
    return {};
}

// Enforces the size limits on a value and charges steps for it. A string counts by its bytes, an
// array or object by its measured size, and other kinds pass free. The size test comes before the
// charge, so a value over both limits is reported as too large. `built` selects a charge based on
// the bytes measured in place of the one for walking the value.
Result<void> Processor::check_value(const Value& value, bool built) {
    if (value.is_string()) {
        if (value.as_string().size() > limits_.max_value_bytes) return fail(value_too_large(limits_));
        return spend(walk_steps(value));
    }
    if (!value.is_array() && !value.is_object()) return {};
    const ValueSize size = measure_value(value);
    if (auto r = check_value_size(size, limits_); !r) return r;
    return spend(built ? built_steps(size.bytes) : walk_steps(value));
}

Result<void> Processor::budget_spent() const {
    return fail(budget_exceeded(call_stack_.current_template().name, budget_.steps()));
}

namespace {

// The name a loop container goes by in messages, or none for a kind that cannot be one.
std::optional<std::string> container_name(const ast::Expr& container) {
    if (const auto* ident = std::get_if<ast::Ident>(&container.val.v)) return ident->value;
    if (const auto* call = std::get_if<ast::FunctionCall>(&container.val.v)) return call->name;
    if (std::holds_alternative<ast::Array>(container.val.v)) return std::string("an array literal");
    return std::nullopt;
}

}  // namespace

// Charges a step even for a node that writes nothing, such as a comment. Depth is entered first,
// and `level` stays in scope until the visit returns, so it spans the nodes nested below.
Result<void> Processor::render_node(const ast::Node& node, std::string& out) {
    namespace n = ast::node;
    auto level = depth_.enter();
    if (!level) return fail(depth_.too_deep());
    if (auto r = spend(1); !r) return r;
    return std::visit(
        [&](const auto& payload) -> Result<void> {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, n::Text>) {
                out += payload.text;
                return {};
            } else if constexpr (std::is_same_v<T, n::Raw>) {
                out += payload.text;
                return {};
            } else if constexpr (std::is_same_v<T, n::Variable>) {
                return write_expression(payload.expr, out);
            } else if constexpr (std::is_same_v<T, n::Set>) {
                auto value = eval_unescaped(payload.set->value);
                if (!value) return fail(std::move(value.error()));
                call_stack_.add_assignment(payload.set->name, payload.set->global, std::move(*value));
                return {};
            } else if constexpr (std::is_same_v<T, n::Include>) {
                return render_include(payload, out);
            } else if constexpr (std::is_same_v<T, n::Extends>) {
                return fail(Error("Inheritance in included templates is currently not supported: extended `" +
                                  payload.name + "`"));
            } else if constexpr (std::is_same_v<T, n::Block>) {
                return render_block(payload.block, out);
            } else if constexpr (std::is_same_v<T, n::Super>) {
                return render_super(out);
            } else if constexpr (std::is_same_v<T, n::Forloop>) {
                return render_for(*payload.forloop, out);
            } else if constexpr (std::is_same_v<T, n::If>) {
                for (const auto& branch : payload.chain.branches) {
                    auto cond = eval_as_bool(branch.condition);
                    if (!cond) return fail(std::move(cond.error()));
                    // The first true branch ends the chain, so later conditions are not evaluated
                    // and cannot fail.
                    if (*cond) return render_body(branch.body, out);
                }
                if (payload.chain.else_branch) return render_body(payload.chain.else_branch->body, out);
                return {};
            } else if constexpr (std::is_same_v<T, n::FilterSection>) {
                return render_filter_section(payload.section, out);
            } else if constexpr (std::is_same_v<T, n::Break>) {
                // This only sets a signal: render_body stops at it and render_for leaves the loop.
                if (!call_stack_.signal_break()) return fail(Error("Attempted `break` while not in `for loop`"));
                return {};
            } else if constexpr (std::is_same_v<T, n::Continue>) {
                if (!call_stack_.signal_continue()) return fail(Error("Attempted `continue` while not in `for loop`"));
                return {};
            } else if constexpr (std::is_same_v<T, n::MacroDefinition>) {
                return fail(Error::invalid_macro_definition(payload.definition.name));
            } else {
                // Imports of macros and comments write nothing.
                return {};
            }
        },
        node.v);
}

// Renders the first of the names that exists and ignores the rest: of [a, b] with only b loaded, b
// is used. ignore_missing covers the case where none is found, but a failure inside the included
// template is still returned.
Result<void> Processor::render_include(const ast::node::Include& include, std::string& out) {
    for (const auto& name : include.names) {
        const Template* tpl = find_template(name);
        if (tpl == nullptr) continue;
        // The included template's macros must be known before its body runs, since the body may
        // call them. Including it again costs little, as a template already added returns at once.
        if (auto r = macros_.add_macros_from_template(engine_, *tpl); !r) return r;
        call_stack_.push_include_frame(name, *tpl);
        if (auto r = render_body(tpl->tree->nodes, out); !r) return r;
        call_stack_.pop();
        return {};
    }
    if (include.ignore_missing) return {};
    std::string list = "[";
    for (std::size_t i = 0; i < include.names.size(); ++i) {
        if (i > 0) list += ", ";
        list += include.names[i];
    }
    list += "]";
    return fail(Error::template_not_found(list));
}

// Looks for the block from the current template outwards: level 0 is that template and level k is
// ancestors[k - 1]. If level 0 lacks the block and ancestors[0] has it, the recorded level is 1
// and a super() inside it starts its search at level 2. When no level has it, the body written at
// the node itself is rendered.
Result<void> Processor::render_block(const ast::Block& block, std::string& out) {
    const Template& current = call_stack_.current_template();
    std::size_t level = 0;
    while (true) {
        const Template* candidate = &current;
        if (level > 0) {
            candidate = find_template(current.ancestors[level - 1]);
            if (candidate == nullptr) return fail(Error::template_not_found(current.ancestors[level - 1]));
        }
        const auto& chains = candidate->block_chain->by_block;
        if (auto chain = chains.find(block.name); chain != chains.end()) {
            const auto& [holder, definition] = chain->second.front();
            block_stack_.push_back({block.name, candidate->name, level});
            return render_body(definition.body, out);
        }
        if (level < current.ancestors.size()) {
            ++level;
            continue;
        }
        return render_body(block.body, out);
    }
}

// Goes on from the level of the block on top of block_stack_. With two ancestors, an entry at
// level 0 tries level 1 and then 2; a level without the block is passed over, and running out of
// levels is an error.
Result<void> Processor::render_super(std::string& out) {
    if (block_stack_.empty()) return fail(Error("Tried to use super() outside of a block"));
    const BlockEntry top = block_stack_.back();
    const auto& ancestors = template_.ancestors;
    for (std::size_t level = top.level + 1; level <= ancestors.size(); ++level) {
        const Template* candidate = find_template(ancestors[level - 1]);
        if (candidate == nullptr) return fail(Error::template_not_found(ancestors[level - 1]));
        const auto& chains = candidate->block_chain->by_block;
        auto chain = chains.find(std::string(top.name));
        if (chain == chains.end()) continue;
        const auto& [holder, definition] = chain->second.front();
        block_stack_.push_back({top.name, holder, level});
        if (auto r = render_body(definition.body, out); !r) return r;
        block_stack_.pop_back();
        if (level >= ancestors.size() && !block_stack_.empty()) block_stack_.pop_back();
        return {};
    }
    return fail(Error("Tried to use super() in the top level block"));
}

Result<void> Processor::render_for(const ast::Forloop& forloop, std::string& out) {
    auto name = container_name(forloop.container);
    // The kind of expression is tested before evaluation, so an unsuitable one fails without
    // running any of its calls.
    if (!name) {
        return fail(Error("Forloop containers have to be an ident or a function call (tried to iterate on '" +
                          ast::debug(forloop.container.val) + "')"));
    }
    auto container = eval_unescaped(forloop.container);
    if (!container) return fail(std::move(container.error()));

    const Value& value = container->get();
    std::optional<ForLoop> loop;
    if (value.is_string() || value.is_array()) {
        if (forloop.key)
            return fail(
                Error("Tried to iterate using key value on variable `" + *name + "`, but it isn't an object/map"));
        bool text = value.is_string();
        auto shared = std::move(*container).share();
        loop = text ? ForLoop::from_string(forloop.value, std::move(shared))
                    : ForLoop::from_array(forloop.value, std::move(shared));
    } else if (value.is_object()) {
        if (!forloop.key)
            return fail(Error("Tried to iterate using key value on variable `" + *name + "`, but it is missing a key"));
        loop = ForLoop::from_object(*forloop.key, forloop.value, std::move(*container).share());
    } else {
        return fail(Error("Tried to iterate on a container (`" + *name + "`) that has a unsupported type"));
    }

    // Texts are cut into clusters (a step per byte, as that is slow) and objects into pairs
    // when the loop starts.
    const std::uint64_t start_steps = value.is_string()   ? value.as_string().size()
                                      : value.is_object() ? value.as_object().size()
                                                          : 0;
    if (auto r = spend(start_steps); !r) return r;
    // The length is read now, because loop is moved into the frame below.
    std::size_t n = loop->len();
    if (n == 0) {
        if (forloop.else_body) return render_body(*forloop.else_body, out);
        return {};
    }
    call_stack_.push_for_loop_frame(forloop.value, std::move(*loop));
    for (std::size_t i = 0; i < n; ++i) {
        // A step is charged per pass, so a loop with an empty body still uses up the budget.
        if (auto r = spend(1); !r) return r;
        if (auto r = render_body(forloop.body, out); !r) return r;
        // With three items and a break at i = 1, the loop ends before the increment and the third
        // item is never rendered. The pop below is reached either way.
        if (call_stack_.should_break_for_loop()) break;
        if (auto r = call_stack_.increment_for_loop(); !r) return r;
    }
    call_stack_.pop();
    return {};
}

Result<void> Processor::render_filter_section(const ast::FilterSection& section, std::string& out) {
    // The body goes into its own buffer because the filter needs the whole text. Meanwhile
    // render_body holds that buffer, not `out`, to the output limit; what is then added to `out`
    // is tested by the caller after this node.
    std::string body;
    if (auto r = render_body(section.body, body); !r) return r;
    if (auto r = spend(text_steps(body.size())); !r) return r;
    if (section.filter.name == "safe") {
        out += body;
        return {};
    }
    bool escape = true;
    auto result = eval_filter(Value(std::move(body)), section.filter, escape);
    if (!result) return fail(std::move(result.error()));
    render_value(out, *result);
    return {};
}

// Names the template asked for, a macro if one is on top of the call stack, and the template that
// held the block. Without a block entry, a failure in an inheriting template is put down to the
// last ancestor, as its nodes are the ones render walks.
std::string Processor::get_error_location() const {
    std::string out = "Failed to render '" + template_.name + "'";
    const StackFrame& top = call_stack_.top_frame();
    if (top.kind == FrameKind::Macro)
        out += ": error while rendering macro `" + std::string(top.namespace_) + "::" + std::string(top.name) + "`";
    if (!block_stack_.empty()) {
        const BlockEntry& last = block_stack_.back();
        const auto& chains = template_.block_chain->by_block;
        auto chain = chains.find(std::string(last.name));
        // The level indexes the chain of the template asked for: at level 1 in a chain held by
        // [child, base], holder is base and gets named. A level past the end of the chain gets
        // only the general wording.
        if (chain != chains.end() && last.level < chain->second.size()) {
            const auto& holder = chain->second[last.level].first;
            if (holder != template_.name) out += " (error happened in '" + holder + "').";
        } else {
            out += " (error happened in a parent template)";
        }
    } else if (!template_.ancestors.empty()) {
        out += " (error happened in '" + template_.ancestors.back() + "').";
    }
    return out;
}

}  // namespace vexa::renderer
