#pragma once
// The typed failures of a page render, carried as the record of an error value so that they are
// recognised under any added context.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/err/error.hpp"

namespace vantle_publish_core::render::error {

struct RelativeLinkHit {
    std::string href;
    std::string link_text;
    // `  - href=`x` text="y"` ("-" for no text).
    std::string format_line() const;
    friend bool operator==(const RelativeLinkHit&, const RelativeLinkHit&) = default;
};

struct RelativeLinkReport {
    std::string page_url;
    std::optional<std::string> source_md;
    std::string template_;
    std::optional<std::string> post_template;
    std::vector<RelativeLinkHit> hits;
    // The page, source, templates, hits and the hint, one per line.
    std::string format_message() const;
    friend bool operator==(const RelativeLinkReport&, const RelativeLinkReport&) = default;
};

class ViewError {
public:
    struct PageNotFound {
        std::string detail;
        friend bool operator==(const PageNotFound&, const PageNotFound&) = default;
    };
    struct TplEngineNotSetup {
        friend bool operator==(const TplEngineNotSetup&, const TplEngineNotSetup&) = default;
    };
    struct JsRenderNotSetup {
        friend bool operator==(const JsRenderNotSetup&, const JsRenderNotSetup&) = default;
    };
    struct RelativeLinkNotAllowed {
        RelativeLinkReport report;
        friend bool operator==(const RelativeLinkNotAllowed&, const RelativeLinkNotAllowed&) = default;
    };
    using Variant = std::variant<PageNotFound, TplEngineNotSetup, JsRenderNotSetup, RelativeLinkNotAllowed>;

    ViewError(Variant v) : v_(std::move(v)) {}
    const Variant& variant() const noexcept { return v_; }
    template <class T>
    const T* as() const noexcept {
        return std::get_if<T>(&v_);
    }

    // "resource not found: {}", "template engine not initialize", "js render not initialize",
    // or the report's text.
    std::string display() const;
    // An error whose message is the display text, carrying this record.
    base::Error to_error() const { return base::Error(display()).with_record(*this); }

    friend bool operator==(const ViewError&, const ViewError&) = default;

private:
    Variant v_;
};

}  // namespace vantle_publish_core::render::error
