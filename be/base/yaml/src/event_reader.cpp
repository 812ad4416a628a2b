#include "event_reader.hpp"

#include <utility>

namespace base::yaml::detail {
namespace {

std::string at(const Mark& m) { return " at line " + std::to_string(m.line) + " column " + std::to_string(m.column); }

std::string tag_for_error(std::string_view tag) {
    if (tag.starts_with(core_tag_prefix)) return "!!" + std::string(tag.substr(core_tag_prefix.size()));
    return std::string(tag);
}

}  // namespace

Mark mark_of(const yaml_mark_t& m) { return Mark{m.line + 1, m.column + 1}; }

ParseError error_at(std::string message, const Mark& m) { return ParseError{std::move(message) + at(m), m}; }

std::string c_text(const yaml_char_t* s) { return s ? reinterpret_cast<const char*>(s) : std::string(); }

EventReader::EventReader(std::string_view text) {
    ok_ = yaml_parser_initialize(&parser_) != 0;
    if (ok_) yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

EventReader::~EventReader() {
    if (has_event_) yaml_event_delete(&event_);
    if (ok_) yaml_parser_delete(&parser_);
}

std::expected<const yaml_event_t*, ParseError> EventReader::next() {
    if (!ok_) return std::unexpected(ParseError{"cannot initialise the YAML parser", {}});
    if (has_event_) {
        yaml_event_delete(&event_);
        has_event_ = false;
    }
    if (yaml_parser_parse(&parser_, &event_) == 0) return std::unexpected(complaint());
    has_event_ = true;
    return &event_;
}

std::expected<const yaml_event_t*, ParseError> EventReader::next_in_document() {
    for (;;) {
        auto e = next();
        if (!e) return e;
        switch ((*e)->type) {
            case YAML_STREAM_START_EVENT:
            case YAML_DOCUMENT_END_EVENT:
            case YAML_NO_EVENT: break;
            case YAML_DOCUMENT_START_EVENT:
                if (seen_document_)
                    return std::unexpected(error_at("more than one document", mark_of((*e)->start_mark)));
                seen_document_ = true;
                break;
            default: return e;
        }
    }
}

ParseError EventReader::complaint() const {
    std::string message = parser_.problem ? parser_.problem : "invalid YAML";
    Mark m;
    if (parser_.error == YAML_READER_ERROR) {
        message += " at position " + std::to_string(parser_.problem_offset);
    } else if (parser_.error == YAML_SCANNER_ERROR || parser_.error == YAML_PARSER_ERROR) {
        m = mark_of(parser_.problem_mark);
        message += at(m);
    }
    if (parser_.context) {
        message += ", ";
        message += parser_.context;
        Mark c = mark_of(parser_.context_mark);
        if (c.line != m.line || c.column != m.column) message += at(c);
    }
    return ParseError{std::move(message), m};
}

std::expected<Typed, ParseError> type_scalar(const yaml_event_t& e, std::string_view tag, std::string_view text) {
    if (tag.starts_with(core_tag_prefix)) {
        auto typed = type_tagged(tag.substr(core_tag_prefix.size()), text);
        if (!typed) {
            return std::unexpected(
                error_at("invalid value for tag " + tag_for_error(tag) + ": \"" + std::string(text) + "\"",
                         mark_of(e.start_mark)));
        }
        return std::move(*typed);
    }
    if (e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE && tag != "!") return type_plain(text);
    return Typed{Node::Kind::String, std::string(text)};
}

}  // namespace base::yaml::detail
