#pragma once
// The state of one running for loop: its items, position and pending break or continue.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "renderer/value_handle.hpp"

namespace vexa::renderer {

enum class LoopSignal { Run, Break, Continue };

class ForLoop {
public:
    // Items are the elements of an array, the grapheme clusters of a text, or the members of an
    // object in key order. `container` keeps the value alive for the loop.
    static ForLoop from_array(std::string_view value_var, std::shared_ptr<const Value> container);
    static ForLoop from_string(std::string_view value_var, std::shared_ptr<const Value> container);
    static ForLoop from_object(std::string_view key_var, std::string_view value_var,
                               std::shared_ptr<const Value> container);

    std::size_t len() const;
    ValueHandle current_value() const;
    // The current item where the container holds it; nullptr for a text's clusters.
    const Value* current_held() const;
    std::string_view current_key() const;
    void advance() {
        ++index;
        signal = LoopSignal::Run;
    }

    std::optional<std::string_view> key_var;
    std::string_view value_var;
    std::size_t index = 0;
    bool keyed = false;
    LoopSignal signal = LoopSignal::Run;

private:
    enum class Items { Array, Text, Pairs };
    Items items_ = Items::Array;
    std::shared_ptr<const Value> container_;
    std::vector<std::size_t> cluster_bounds_;
    std::vector<std::pair<std::string_view, const Value*>> pairs_;
};

}  // namespace vexa::renderer
