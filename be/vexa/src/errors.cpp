/*
 * Builds, prints and converts errors that carry a chain of causes. Each error keeps its own kind
 * and text plus an optional pointer to the error beneath it, so the chain runs from the outermost
 * context to the root cause. to_string gives the text of one level, chain_texts collects it for
 * the whole chain, and display_chain and to_base both work from that list. Conversions to and from
 * base::Error start at the innermost cause, since a level can be wrapped around another only once
 * that one exists.
 */
#include "vexa/errors.hpp"

#include "base/text/debug_quote.hpp"

namespace vexa {

// The new error becomes the outer level and takes over `cause` along with any chain it already
// has.
Error Error::chain(std::string message, Error cause) {
    Error e(std::move(message));
    e.source_ = std::make_shared<const Error>(std::move(cause));
    return e;
}

// causes() is read as running from outer to inner. For message m with causes a and b, b is built
// first, a wraps it and m wraps both, so display_chain gives m: a: b.
Error Error::from_base(const base::Error& error) {
    const auto& causes = error.causes();
    if (causes.empty()) return Error(error.message());
    Error inner(causes.back());
    // The last cause is already in `inner`, so the countdown starts just before it, and a single
    // cause means no rounds. The index is tested before it is lowered, so the body never sees it
    // wrap below zero.
    for (std::size_t i = causes.size() - 1; i-- > 0;) inner = chain(causes[i], std::move(inner));
    return chain(error.message(), std::move(inner));
}

Error Error::chain(std::string message, const base::Error& cause) {
    return chain(std::move(message), from_base(cause));
}

// The cause is held as source and not merged into the text, so to_string names just the function
// while display_chain goes on to say why. call_filter and call_test work the same way.
Error Error::call_function(std::string name, Error cause) {
    Error e(ErrorKind::CallFunction, std::move(name));
    e.source_ = std::make_shared<const Error>(std::move(cause));
    return e;
}

Error Error::call_filter(std::string name, Error cause) {
    Error e(ErrorKind::CallFilter, std::move(name));
    e.source_ = std::make_shared<const Error>(std::move(cause));
    return e;
}

Error Error::call_test(std::string name, Error cause) {
    Error e(ErrorKind::CallTest, std::move(name));
    e.source_ = std::make_shared<const Error>(std::move(cause));
    return e;
}

// text_ holds the child and second_ its parent; to_string and debug rely on that order.
Error Error::missing_parent(std::string current, std::string parent) {
    Error e(ErrorKind::MissingParent, std::move(current));
    e.second_ = std::move(parent);
    return e;
}

Error Error::circular_extend(std::string tpl, std::vector<std::string> chain) {
    Error e(ErrorKind::CircularExtend, std::move(tpl));
    e.names_ = std::move(chain);
    return e;
}

Error Error::template_not_found(std::string name) { return Error(ErrorKind::TemplateNotFound, std::move(name)); }
Error Error::filter_not_found(std::string name) { return Error(ErrorKind::FilterNotFound, std::move(name)); }
Error Error::test_not_found(std::string name) { return Error(ErrorKind::TestNotFound, std::move(name)); }
Error Error::function_not_found(std::string name) { return Error(ErrorKind::FunctionNotFound, std::move(name)); }
Error Error::invalid_macro_definition(std::string name) {
    return Error(ErrorKind::InvalidMacroDefinition, std::move(name));
}
Error Error::json(std::string message) { return Error(ErrorKind::Json, std::move(message)); }

// The code's message becomes both this error's text and a separate cause, so display_chain shows
// it at both levels.
Error Error::io_error(std::error_code code) {
    Error e(ErrorKind::Io, code.message());
    e.source_ = std::make_shared<const Error>(Error(code.message()));
    return e;
}

// The context is the text and the detail sits in the source, so to_string shows the first and
// display_chain both.
Error Error::utf8_conversion(std::string context, std::string detail) {
    Error e(ErrorKind::Utf8Conversion, std::move(context));
    e.source_ = std::make_shared<const Error>(Error(std::move(detail)));
    return e;
}

// Msg and Json return their text unchanged; the other kinds set it into a fixed sentence.
std::string Error::to_string() const {
    switch (kind_) {
        case ErrorKind::Msg:
        case ErrorKind::Json: return text_;
        case ErrorKind::CircularExtend: {
            std::string list = "[";
            for (std::size_t i = 0; i < names_.size(); ++i) {
                if (i > 0) list += ", ";
                list += base::text::debug_quote(names_[i]);
            }
            list += "]";
            return "Circular extend detected for template '" + text_ + "'. Inheritance chain: `" + list + "`";
        }
        case ErrorKind::MissingParent:
            return "Template '" + text_ + "' is inheriting from '" + second_ +
                   "', which doesn't exist or isn't loaded.";
        case ErrorKind::TemplateNotFound: return "Template '" + text_ + "' not found";
        case ErrorKind::FilterNotFound: return "Filter '" + text_ + "' not found";
        case ErrorKind::TestNotFound: return "Test '" + text_ + "' not found";
        case ErrorKind::InvalidMacroDefinition: return "Invalid macro definition: `" + text_ + "`";
        case ErrorKind::FunctionNotFound: return "Function '" + text_ + "' not found";
        case ErrorKind::CallFunction: return "Function call '" + text_ + "' failed";
        case ErrorKind::CallFilter: return "Filter call '" + text_ + "' failed";
        case ErrorKind::CallTest: return "Test call '" + text_ + "' failed";
        case ErrorKind::Io: return "Io error while writing rendered value to output: " + text_;
        case ErrorKind::Utf8Conversion: return "UTF-8 conversion error occured while rendering template: " + text_;
    }
    return text_;
}

// Starts with this error itself, so the result has at least one entry; to_base relies on that.
std::vector<std::string> Error::chain_texts() const {
    std::vector<std::string> out;
    for (const Error* e = this; e != nullptr; e = e->source()) out.push_back(e->to_string());
    return out;
}

std::string Error::display_chain() const {
    std::string out;
    for (const auto& text : chain_texts()) {
        // The separator depends on what has been written so far, so an empty first text leaves no
        // leading colon.
        if (!out.empty()) out += ": ";
        out += text;
    }
    return out;
}

namespace {

const char* kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Msg: return "Msg";
        case ErrorKind::CircularExtend: return "CircularExtend";
        case ErrorKind::MissingParent: return "MissingParent";
        case ErrorKind::TemplateNotFound: return "TemplateNotFound";
        case ErrorKind::FilterNotFound: return "FilterNotFound";
        case ErrorKind::TestNotFound: return "TestNotFound";
        case ErrorKind::InvalidMacroDefinition: return "InvalidMacroDefinition";
        case ErrorKind::FunctionNotFound: return "FunctionNotFound";
        case ErrorKind::Json: return "Json";
        case ErrorKind::CallFunction: return "CallFunction";
        case ErrorKind::CallFilter: return "CallFilter";
        case ErrorKind::CallTest: return "CallTest";
        case ErrorKind::Io: return "Io";
        case ErrorKind::Utf8Conversion: return "Utf8Conversion";
    }
    return "Msg";
}

}  // namespace

// Shows the structure that to_string hides: the kind's name, its fields and, by recursion, the
// source inside Some(...). An error without a cause ends in source: None.
std::string Error::debug() const {
    using base::text::debug_quote;
    std::string kind = kind_name(kind_);
    switch (kind_) {
        case ErrorKind::CircularExtend: {
            kind += " { tpl: " + debug_quote(text_) + ", inheritance_chain: [";
            for (std::size_t i = 0; i < names_.size(); ++i) {
                if (i > 0) kind += ", ";
                kind += debug_quote(names_[i]);
            }
            kind += "] }";
            break;
        }
        case ErrorKind::MissingParent:
            kind += " { current: " + debug_quote(text_) + ", parent: " + debug_quote(second_) + " }";
            break;
        case ErrorKind::Utf8Conversion: kind += " { context: " + debug_quote(text_) + " }"; break;
        // The kinds not listed above carry a single text.
        default: kind += "(" + debug_quote(text_) + ")"; break;
    }
    std::string source = source_ ? "Some(" + source_->debug() + ")" : "None";
    return "Error { kind: " + kind + ", source: " + source + " }";
}

base::Error Error::to_base() const {
    auto texts = chain_texts();
    // The root cause goes in first and each outer text is added as context: m, a, b starts from b,
    // then takes a and finally m. Only texts cross over, so the kinds are lost.
    base::Error out(texts.back());
    for (std::size_t i = texts.size() - 1; i-- > 0;) out = std::move(out).context(texts[i]);
    return out;
}

}  // namespace vexa
