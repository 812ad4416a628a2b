#pragma once
// libyaml's event parser for one text, its complaints and positions, and the typing of one
// scalar event, shared by the readers into nodes and into JSON values.

#include <yaml.h>

#include <expected>
#include <string>
#include <string_view>

#include "base/yaml/yaml.hpp"
#include "core_schema.hpp"

namespace base::yaml::detail {

inline constexpr std::string_view core_tag_prefix = "tag:yaml.org,2002:";

Mark mark_of(const yaml_mark_t& m);
ParseError error_at(std::string message, const Mark& m);
std::string c_text(const yaml_char_t* s);

class EventReader {
public:
    explicit EventReader(std::string_view text);
    ~EventReader();
    EventReader(const EventReader&) = delete;
    EventReader& operator=(const EventReader&) = delete;

    // The next event of the text's one document (valid until the next call): the stream's start
    // and the document's bounds are passed over, a second document is refused, and the stream's
    // end comes last. Else the parser's complaint.
    std::expected<const yaml_event_t*, ParseError> next_in_document();

private:
    std::expected<const yaml_event_t*, ParseError> next();
    ParseError complaint() const;

    yaml_parser_t parser_{};
    yaml_event_t event_{};
    bool ok_ = false;
    bool has_event_ = false;
    bool seen_document_ = false;
};

// The typed value of a scalar event: the core tags force a type, a plain untagged scalar is
// typed by the core schema, everything else is a string. Fails for a text the tag refuses.
std::expected<Typed, ParseError> type_scalar(const yaml_event_t& e, std::string_view tag, std::string_view text);

}  // namespace base::yaml::detail
