/*
 * Builds a JSON value straight from parser events, holding the open collections on an explicit
 * stack instead of recursing. A finished scalar or collection goes to the innermost open frame, or
 * becomes the root when the stack is empty. An alias or a collection used as a key ends the run
 * with nullopt, which is no error: the caller has to read the text another way. Errors met before
 * that point are returned at once.
 */
#include "json_reader.hpp"

#include <string>
#include <utility>
#include <vector>

#include "event_reader.hpp"

namespace base::yaml::detail {
namespace {

// A sequence or mapping being read.
struct Frame {
    // Decides which container is filled: members when true, items when false.
    bool mapping = false;
    json::Array items;
    json::Object members;
    std::optional<std::string> key;  // mappings: the key waiting for its value
};

class JsonReader {
public:
    explicit JsonReader(const Options& options) : options_(options) {}

    // The outer optional says whether this reader can serve the text, the inner expected holds the
    // value or the error. Stack and root are not reset, so one instance reads one text.
    std::optional<std::expected<json::Value, ParseError>> run(std::string_view text) {
        EventReader reader(text);
        for (;;) {
            auto next = reader.next_in_document();
            if (!next) return std::unexpected(std::move(next.error()));
            const yaml_event_t& e = **next;
            switch (e.type) {
                case YAML_STREAM_END_EVENT: return root_ ? std::move(*root_) : json::Value();
                case YAML_SCALAR_EVENT:
                    if (auto r = scalar(e); !r) return std::unexpected(std::move(r.error()));
                    break;
                case YAML_ALIAS_EVENT: return std::nullopt;
                case YAML_SEQUENCE_START_EVENT:
                case YAML_MAPPING_START_EVENT:
                    // Tested before the depth limit, so a collection key is handed over even where
                    // it would also be too deep.
                    if (awaits_key()) return std::nullopt;
                    // The size plus one is the depth after opening: with a limit of 2, `a: [[1]]`
                    // fails at the second bracket, where two frames are already open.
                    if (stack_.size() + 1 > options_.max_depth)
                        return std::unexpected(error_at("recursion limit exceeded", mark_of(e.start_mark)));
                    stack_.emplace_back().mapping = e.type == YAML_MAPPING_START_EVENT;
                    break;
                case YAML_SEQUENCE_END_EVENT:
                case YAML_MAPPING_END_EVENT: {
                    // Popped before placing, because place() must find the enclosing collection on
                    // top.
                    Frame f = std::move(stack_.back());
                    stack_.pop_back();
                    place(f.mapping ? json::Value(std::move(f.members)) : json::Value(std::move(f.items)));
                    break;
                }
                default: break;  // stream and document bounds: passed over by the reader
            }
        }
    }

private:
    bool awaits_key() const { return !stack_.empty() && stack_.back().mapping && !stack_.back().key; }

    std::expected<void, ParseError> scalar(const yaml_event_t& e) {
        const auto& s = e.data.scalar;
        const std::string_view text(reinterpret_cast<const char*>(s.value), s.length);
        const std::string_view tag =
            s.tag ? std::string_view(reinterpret_cast<const char*>(s.tag)) : std::string_view();
        if (awaits_key()) {
            // A key is kept by its text; only a core tag can refuse it.
            if (tag.starts_with(core_tag_prefix)) {
                // The typed value is dropped and only a refusal counts: `!!int 2` stays the key
                // "2", while `!!int x` fails.
                if (auto typed = type_scalar(e, tag, text); !typed) return std::unexpected(std::move(typed.error()));
            }
            Frame& parent = stack_.back();
            // Checked as soon as the key is read, so a duplicate is reported ahead of any error in
            // its value.
            if (parent.members.contains(text))
                return std::unexpected(error_at("duplicate field `" + std::string(text) + "`", mark_of(e.start_mark)));
            parent.key.emplace(text);
            return {};
        }
        auto typed = type_scalar(e, tag, text);
        if (!typed) return std::unexpected(std::move(typed.error()));
        place(std::move(typed->value));
        return {};
    }

    void place(json::Value value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return;
        }
        Frame& parent = stack_.back();
        if (!parent.mapping) {
            parent.items.push_back(std::move(value));
            return;
        }
        parent.members.insert_or_assign(std::move(*parent.key), std::move(value));
        // A moved-from optional still counts as set; without the reset awaits_key() would stay
        // false and the next key would be taken for a value.
        parent.key.reset();
    }

    // Held by reference, so the options must outlive the reader.
    const Options& options_;
    std::vector<Frame> stack_;
    std::optional<json::Value> root_;
};

}  // namespace

std::optional<std::expected<json::Value, ParseError>> read_json(std::string_view text, const Options& options) {
    return JsonReader(options).run(text);
}

}  // namespace base::yaml::detail
