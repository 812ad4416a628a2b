#pragma once
// The template function `data`: a local data file or a web resource read as JSON, YAML, TOML
// or CSV into a JSON value. Web content may be kept in a process-wide cache.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/json/form.hpp"
#include "tpls/shared_context.hpp"
#include "vexa/vexa.hpp"

namespace tpls::vexa {

enum class DataSourceFormat { Json, Yaml, Toml, Csv };

struct DataSourceArgs {
    std::string src;
    std::optional<bool> post;
    std::optional<std::uint32_t> cache_secs;
    std::optional<std::string> bearer;
    std::optional<DataSourceFormat> format;
    // An object, or null for none.
    base::json::Value json_payload;
    // Only the first byte counts.
    std::optional<std::string> csv_delimiter;
};

const base::json::form::Variants<DataSourceFormat>& form_variants(std::type_identity<DataSourceFormat>);
const base::json::form::Record<DataSourceArgs>& form_record(std::type_identity<DataSourceArgs>);

class FuncDataSource final : public ::vexa::Function {
public:
    explicit FuncDataSource(std::shared_ptr<const shared_context::SharedContext> context)
        : context_(std::move(context)) {}

    ::vexa::Result<base::json::Value> call(const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }

private:
    std::shared_ptr<const shared_context::SharedContext> context_;
};

}  // namespace tpls::vexa
