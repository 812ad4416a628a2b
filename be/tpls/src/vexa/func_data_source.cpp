#include "tpls/vexa/func_data_source.hpp"

#include <chrono>
#include <filesystem>

#include <fmt/format.h>

#include "base/csv/csv.hpp"
#include "base/http/client.hpp"
#include "base/json/reader.hpp"
#include "base/log/log.hpp"
#include "base/text/utf8.hpp"
#include "base/yaml/yaml.hpp"
#include "data_formats.hpp"
#include "data_source_cache.hpp"
#include "tpls/vexa/args.hpp"

namespace tpls::vexa {

namespace form = base::json::form;
using base::json::Value;
using ::vexa::Error;

const form::Variants<DataSourceFormat>& form_variants(std::type_identity<DataSourceFormat>) {
    static const form::Variants<DataSourceFormat> variants{
        {"json", DataSourceFormat::Json},
        {"yaml", DataSourceFormat::Yaml},
        {"toml", DataSourceFormat::Toml},
        {"csv", DataSourceFormat::Csv},
    };
    return variants;
}

const form::Record<DataSourceArgs>& form_record(std::type_identity<DataSourceArgs>) {
    static const form::Record<DataSourceArgs> record{
        "DataSourceArgs",
        {
            form::required<&DataSourceArgs::src>("src"),
            form::optional<&DataSourceArgs::post>("post"),
            form::optional<&DataSourceArgs::cache_secs>("cache_secs"),
            form::optional<&DataSourceArgs::bearer>("bearer"),
            form::optional<&DataSourceArgs::format>("format"),
            form::defaulted<&DataSourceArgs::json_payload>("json_payload"),
            form::optional<&DataSourceArgs::csv_delimiter>("csv_delimiter"),
        }};
    return record;
}

namespace {

constexpr std::string_view data_source_log_target = "tpls::vexa::data_source";
constexpr std::chrono::seconds fetch_time_limit{30};
constexpr std::uint64_t max_body_bytes = 16ull << 20;

std::optional<DataSourceFormat> format_named(std::string_view name) {
    for (const auto& [n, f] : {std::pair{"json", DataSourceFormat::Json}, std::pair{"yaml", DataSourceFormat::Yaml},
                               std::pair{"toml", DataSourceFormat::Toml}, std::pair{"csv", DataSourceFormat::Csv}})
        if (name == n) return f;
    return std::nullopt;
}

// Language codes that may name a variant file.
bool is_lang_code(std::string_view code) {
    if (code.empty() || code.size() > 35) return false;
    for (char c : code)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

std::string preview(std::string_view content) {
    std::size_t bytes = 0;
    for (std::size_t chars = 0; chars < 100 && bytes < content.size(); ++chars)
        bytes += base::text::decode_utf8(content, bytes).length;
    return fmt::format("{}{}", content.substr(0, bytes), bytes < content.size() ? "..." : "");
}

std::string headers_debug(const base::http::Headers& headers) {
    std::string out = "{";
    for (const auto& [name, value] : headers.entries()) {
        if (out.size() > 1) out += ", ";
        out += fmt::format("\"{}\": \"{}\"", name, value);
    }
    return out + "}";
}

::vexa::Result<std::string> fetch(const DataSourceArgs& a, const shared_context::SharedContext& context,
                                  std::int64_t now) {
    const bool post = a.post.value_or(false);
    const bool caching = a.cache_secs.value_or(0) != 0;
    const bool with_payload = post && a.json_payload.is_object();
    const std::string payload = with_payload ? a.json_payload.dump() : std::string();
    const std::string key = DataSourceCache::key(post ? "POST" : "GET", a.src, a.bearer, payload);
    if (caching) {
        if (auto cached = DataSourceCache::shared().find(key, now)) {
            base::log::debug(data_source_log_target, "use cache for: {}", a.src);
            return std::move(*cached);
        }
    }

    const auto started = std::chrono::steady_clock::now();
    base::http::ClientRequest request{
        .method = post ? "POST" : "GET",
        .url = a.src,
        .timeout = fetch_time_limit,
        .max_redirects = 10,
        .address_check = base::http::public_addresses_only(context.custom.data_source_allowed_hosts,
                                                           context.custom.data_source_refused_addresses),
        .max_body_size = max_body_bytes,
    };
    if (a.bearer) request.headers.set("Authorization", "Bearer " + *a.bearer);
    if (with_payload) {
        request.headers.set("Content-Type", "application/json");
        request.body = payload;
    }
    auto response = base::http::fetch(request);
    if (!response) {
        if (response.error().message().starts_with("http response body too large"))
            return std::unexpected(Error::chain("read data source url failed", response.error()));
        return std::unexpected(Error::chain("connect data source url failed", response.error()));
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    base::log::debug(
        data_source_log_target, "data source (ds) http response, src: {}, status: {}, elapsed: {}, headers: {}", a.src,
        response->status, elapsed >= 1 ? fmt::format("{:.2f}s", elapsed) : fmt::format("{:.2f}ms", elapsed * 1000),
        headers_debug(response->headers));
    std::string text = base::text::from_utf8_lossy(response->body);
    if (caching && response->status >= 200 && response->status < 300)
        DataSourceCache::shared().store(key, text, now + *a.cache_secs, now);
    return text;
}

::vexa::Result<std::string> read_local(const DataSourceArgs& a, const ::vexa::Args& args,
                                       const shared_context::SharedContext& context) {
    std::optional<std::string> base_folder;
    if (const std::string* tpl = text_arg(args, "__tpl_path"))
        base_folder = std::filesystem::path(*tpl).parent_path().string();
    const std::string resolved = shared_context::SharedContext::path_dedot(a.src, base_folder);
    base::log::debug(data_source_log_target, "resolved data source path: {}", resolved);
    auto found = context.find_path_by_suffix(resolved);
    if (!found) return std::unexpected(Error::msg("not found data source file: " + resolved));
    std::vector<std::string> candidates;
    const std::string* lang = text_arg(args, "__lang");
    if (const auto dot = found->rfind('.'); lang != nullptr && dot != std::string::npos && is_lang_code(*lang)) {
        std::string variant = fmt::format("{}.{}{}", found->substr(0, dot), *lang, found->substr(dot));
        base::log::trace(data_source_log_target, "data source with i18n code: {}", variant);
        candidates.push_back(std::move(variant));
    }
    candidates.push_back(*found);
    auto text = context.read_text(candidates);
    if (!text) return std::unexpected(Error::chain("read source data failed", text.error()));
    return std::move(*text);
}

::vexa::Result<Value> parse_csv(std::string_view content, const DataSourceArgs& a) {
    const char delimiter = a.csv_delimiter && !a.csv_delimiter->empty() ? a.csv_delimiter->front() : ',';
    auto table = base::csv::read_table(content, base::csv::Options{.delimiter = delimiter, .trim = true});
    if (!table) {
        const bool header = table.error().where == base::csv::TableError::Where::Header;
        return std::unexpected(
            Error::chain(header ? "parse csv header failed" : "parse csv data failed", table.error().error));
    }
    base::json::Array rows;
    rows.reserve(table->rows.size());
    for (const auto& record : table->rows) {
        base::json::Object row;
        for (std::size_t i = 0; i < record.size(); ++i) row.insert_or_assign(table->header[i], Value(record[i]));
        Value value(std::move(row));
        base::log::trace(data_source_log_target, "csv row: {}", value.dump());
        rows.push_back(std::move(value));
    }
    return Value(std::move(rows));
}

::vexa::Result<Value> parse(std::string_view content, DataSourceFormat format, const DataSourceArgs& a) {
    switch (format) {
        case DataSourceFormat::Json: {
            auto v = base::json::parse(content);
            if (!v) return std::unexpected(Error::chain("invalid json source content", v.error()));
            return std::move(*v);
        }
        case DataSourceFormat::Yaml: {
            auto v = base::yaml::parse_json(content);
            if (!v) return std::unexpected(Error::chain("invalid yaml source content", v.error()));
            return std::move(*v);
        }
        case DataSourceFormat::Toml: {
            auto v = toml_to_json(content);
            if (!v) return std::unexpected(Error::chain("invalid toml source content", v.error()));
            return std::move(*v);
        }
        case DataSourceFormat::Csv: return parse_csv(content, a);
    }
    return std::unexpected(Error::msg("unrecognized format"));
}

}  // namespace

::vexa::Result<Value> FuncDataSource::call(const ::vexa::Args& args) const {
    base::log::trace(data_source_log_target, "FuncDataSource args: {}", redacted_args_json(args));
    auto parsed = deserialize_vexa_args<DataSourceArgs>(args);
    if (!parsed) return std::unexpected(Error::chain("parse arguments failed", std::move(parsed.error())));
    DataSourceArgs& a = *parsed;
    if (!a.json_payload.is_null() && !a.json_payload.is_object()) {
        base::log::error(data_source_log_target, "deserialize vexa args failed: {}", redacted_args_json(args));
        return std::unexpected(Error::chain(
            "parse arguments failed",
            Error::msg(fmt::format("json_payload: invalid type: {}, expected a map", a.json_payload.dump()))));
    }

    DataSourceFormat format;
    if (a.format) {
        format = *a.format;
    } else {
        const auto dot = a.src.rfind('.');
        const std::string ext = dot == std::string::npos ? a.src : a.src.substr(dot + 1);
        auto named = format_named(ext);
        if (!named)
            return std::unexpected(
                Error::chain("unrecognized format: " + ext, Error::msg("Matching variant not found")));
        format = *named;
    }

    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const bool web = a.src.starts_with("http://") || a.src.starts_with("https://");
    auto content = web ? fetch(a, *context_, now) : read_local(a, args, *context_);
    if (!content) return std::unexpected(std::move(content.error()));
    base::log::debug(data_source_log_target, "data source (ds) response, src: {}, content: {}", a.src,
                     preview(*content));
    return parse(*content, format, a);
}

}  // namespace tpls::vexa
