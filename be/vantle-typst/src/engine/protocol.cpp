/*
 * Writes the request lines for the typst worker and turns its answer lines into typed results. A
 * request function opens the object with open_request, adds its own members and closes it, while
 * bulk bytes stay outside the line and are named by index. On the way back read_answer checks the
 * envelope and hands over the result object with the blob sizes. Once those blobs have been read,
 * compile_outcome and format_outcome move the bytes they need out of them by index; the other
 * readers use the result object alone. An answer of the wrong shape becomes a malformed error,
 * never a partial result.
 */
#include "protocol.hpp"

#include "base/json/reader.hpp"
#include "base/json/writer.hpp"

#include <fmt/format.h>

#include <cmath>

namespace vantle_typst::engine::detail {

namespace {

using base::json::append_quoted;
using base::json::Value;

// Leaves the object open: the caller adds members that each begin with a comma, then the closing
// brace and the newline. Id 7 with op "kinds" gives {"id":7,"op":"kinds" and nothing after it.
void open_request(std::string& out, std::uint64_t id, std::string_view op) {
    out += fmt::format("{{\"id\":{},\"op\":", id);
    append_quoted(out, op);
}

// The files as {path: blob index}; their bytes join `blobs`.
void append_files(std::string& out, const std::vector<File>& files, std::vector<const std::string*>& blobs) {
    out += '{';
    bool first = true;
    for (const auto& file : files) {
        if (!first) out += ',';
        first = false;
        append_quoted(out, file.path);
        // The count before the push is the index of the blob pushed next. `blobs` is shared by the
        // job's files and its packages, so numbering runs on: two job files get 0 and 1, the first
        // package file gets 2.
        out += fmt::format(":{}", blobs.size());
        blobs.push_back(&file.bytes);
    }
    out += '}';
}

// The MalformedAnswer record lets a caller tell a broken answer from an error the worker reported
// itself, which read_answer returns without that record.
base::Error malformed(std::string what) {
    return base::Error("typst worker sent a malformed answer: " + std::move(what)).with_record(MalformedAnswer{});
}

// The pointer looks into `object` and lives no longer than it. A missing member and one that is no
// string both give null, so callers treat the two alike.
const std::string* string_at(const Value& object, std::string_view key) {
    const Value* v = object.find(key);
    return v && v->is_string() ? &v->as_string() : nullptr;
}

// Both numbers must be unsigned integers, otherwise there is no position at all; a null `v` is
// accepted so that the result of a find can be passed straight in.
std::optional<Position> position_of(const Value* v) {
    if (!v || !v->is_object()) return std::nullopt;
    const Value* line = v->find("line");
    const Value* character = v->find("character");
    if (!line || !line->is_u64() || !character || !character->is_u64()) return std::nullopt;
    return Position{static_cast<std::uint32_t>(line->as_u64()), static_cast<std::uint32_t>(character->as_u64())};
}

}  // namespace

// The returned blobs are views of the file bytes inside `job`, so the job must stay alive and
// unchanged until the request has been written.
Request compile_request(std::uint64_t id, const CompileJob& job) {
    std::vector<const std::string*> blobs;
    std::string out;
    open_request(out, id, "compile");
    out += ",\"format\":";
    append_quoted(out, job.format == OutputFormat::Pdf ? "pdf" : job.format == OutputFormat::Svg ? "svg" : "png");
    // JSON has no form for infinity or NaN, so a scale that is not finite is sent as 2.
    out += fmt::format(",\"scale\":{}", std::isfinite(job.png_scale) ? job.png_scale : 2.0f);
    out += ",\"files\":";
    append_files(out, job.files, blobs);
    out += ",\"packages\":[";
    for (std::size_t i = 0; i < job.packages.size(); ++i) {
        const auto& package = job.packages[i];
        if (i) out += ',';
        out += "{\"namespace\":";
        append_quoted(out, package.namespace_);
        out += ",\"name\":";
        append_quoted(out, package.name);
        out += ",\"version\":";
        append_quoted(out, package.version);
        out += ",\"files\":";
        append_files(out, package.files, blobs);
        out += '}';
    }
    out += "],\"fonts\":{\"dirs\":[";
    for (std::size_t i = 0; i < job.font_dirs.size(); ++i) {
        if (i) out += ',';
        append_quoted(out, job.font_dirs[i].string());
    }
    out += "]},\"blobs\":[";
    // The sizes come last because the list is complete only after the files of the job and of the
    // packages were added. Their order is the index order: blobs of 10 and 3 bytes give [10,3],
    // and index 1 is the one of 3 bytes.
    for (std::size_t i = 0; i < blobs.size(); ++i) out += fmt::format("{}{}", i ? "," : "", blobs[i]->size());
    out += "]}\n";
    // The views are taken from the collected pointers, so no file bytes are copied here.
    Request request{std::move(out)};
    for (const std::string* blob : blobs) request.blobs.emplace_back(*blob);
    return request;
}

// The text travels as the single blob, index 0. The request holds a view of it, so the caller's
// text must outlive the request.
Request format_request(std::uint64_t id, std::string_view text, const FormatConfig& config) {
    std::string out;
    open_request(out, id, "format");
    out += fmt::format(",\"blobs\":[{}],\"text\":0", text.size());
    // Doubled braces are fmt's escape for one brace: the four at the end print two, closing
    // `config` and then the request. The flags print as true or false, which are JSON literals as
    // they stand.
    out += fmt::format(
        ",\"config\":{{\"tab_spaces\":{},\"max_width\":{},\"blank_lines_upper_bound\":{},"
        "\"collapse_markup_spaces\":{},\"reorder_import_items\":{},\"wrap_text\":{}}}}}\n",
        config.tab_spaces, config.max_width, config.blank_lines_upper_bound, config.collapse_markup_spaces,
        config.reorder_import_items, config.wrap_text);
    return Request{std::move(out), {text}};
}

// The text is quoted into the line itself, so this request has no blobs and keeps no view of
// `text`.
Request kinds_request(std::uint64_t id, std::string_view text) {
    std::string out;
    open_request(out, id, "kinds");
    out += ",\"text\":";
    append_quoted(out, text);
    out += "}\n";
    return Request{std::move(out)};
}

// Formulas carry no ids of their own; their place in the list is the only link to the results,
// which conversions checks by count. An empty list is sent as [].
Request convert_request(std::uint64_t id, const std::vector<std::string>& latex) {
    std::string out;
    open_request(out, id, "convert");
    out += ",\"formulas\":[";
    for (std::size_t i = 0; i < latex.size(); ++i) {
        if (i) out += ',';
        append_quoted(out, latex[i]);
    }
    out += "]}\n";
    return Request{std::move(out)};
}

Request versions_request(std::uint64_t id) {
    std::string out;
    open_request(out, id, "versions");
    out += "}\n";
    return Request{std::move(out)};
}

// Three outcomes: the result with its blob sizes, a malformed error when the line is no answer to
// request `id`, or the worker's own error text when `ok` is false.
base::Result<Answer> read_answer(std::string_view line, std::uint64_t id) {
    auto answer = base::json::parse(line);
    if (!answer) return std::unexpected(malformed(answer.error().message()));
    const Value* answer_id = answer->find("id");
    const Value* ok = answer->find("ok");
    // An answer with another id is refused here, so a late answer to an earlier request cannot
    // pass for this one. Only the first 200 bytes of the line are quoted, since answer lines can
    // be very long.
    if (!answer_id || !answer_id->is_u64() || answer_id->as_u64() != id || !ok || !ok->is_bool())
        return std::unexpected(malformed(std::string(line.substr(0, 200))));
    if (!ok->as_bool()) {
        const std::string* error = string_at(*answer, "error");
        return base::err::fail("typst worker: " + (error ? *error : std::string("unknown error")));
    }
    Value* result = answer->find("result");
    if (!result || !result->is_object()) return std::unexpected(malformed("no result"));
    // Only the content of `result` is moved out; `blobs` is a sibling member of the parsed answer
    // and can still be looked up below.
    Answer out{std::move(*result), {}};
    // An answer without `blobs` is valid and leaves the size list empty.
    if (const Value* blobs = answer->find("blobs")) {
        if (!blobs->is_array()) return std::unexpected(malformed("blobs"));
        for (const Value& n : blobs->as_array()) {
            if (!n.is_u64()) return std::unexpected(malformed("blob size"));
            out.blobs.push_back(n.as_u64());
        }
    }
    return out;
}

// A document that does not compile is still a successful call: the outcome has `compiled` false
// and lists the errors. The error branch of the Result is kept for answers of the wrong shape. PDF
// and PNG bytes are moved out of `blobs`, so the caller should not use those strings afterwards.
base::Result<CompileOutcome> compile_outcome(const Value& result, std::vector<std::string>& blobs,
                                             OutputFormat format) {
    // Guards the lookup against a missing index, a value that is no unsigned integer and one past
    // the end: with two blobs, index 2 gives null.
    const auto blob_at = [&](const Value* index) -> std::string* {
        if (!index || !index->is_u64() || index->as_u64() >= blobs.size()) return nullptr;
        return &blobs[index->as_u64()];
    };
    CompileOutcome outcome;
    const Value* compiled = result.find("compiled");
    if (!compiled || !compiled->is_bool()) return std::unexpected(malformed("compile result"));
    outcome.compiled = compiled->as_bool();
    if (!outcome.compiled) {
        const Value* list = result.find("diagnostics");
        if (!list || !list->is_array()) return std::unexpected(malformed("diagnostics"));
        for (const Value& item : list->as_array()) {
            // The message is the one member a diagnostic must have; path, package, missing file
            // and range are optional.
            const std::string* message = string_at(item, "message");
            if (!message) return std::unexpected(malformed("diagnostic"));
            Diagnostic d;
            d.message = *message;
            if (const std::string* path = string_at(item, "path")) d.path = *path;
            if (const std::string* package = string_at(item, "package")) d.package = *package;
            if (const std::string* missing = string_at(item, "missing")) d.missing_file = *missing;
            if (const Value* range = item.find("range"); range && range->is_object()) {
                auto start = position_of(range->find("start"));
                auto end = position_of(range->find("end"));
                // A range needs both ends. With one of them missing or unreadable the diagnostic
                // is kept without a range.
                if (start && end) d.range.emplace(*start, *end);
            }
            outcome.errors.push_back(std::move(d));
        }
        // Returning here means a failed compile needs neither a page count nor page data in its
        // answer.
        return outcome;
    }
    const Value* pages = result.find("pages");
    if (!pages || !pages->is_u64()) return std::unexpected(malformed("page count"));
    outcome.page_count = static_cast<std::size_t>(pages->as_u64());
    if (format == OutputFormat::Pdf) {
        std::string* pdf = blob_at(result.find("pdf"));
        if (!pdf) return std::unexpected(malformed("pdf bytes"));
        outcome.pdf = std::move(*pdf);
        return outcome;
    }
    const bool svg = format == OutputFormat::Svg;
    const Value* list = result.find(svg ? "svg" : "png");
    // The list must have one entry for each page counted: `pages` 3 with two entries is refused
    // rather than giving a short document.
    if (!list || !list->is_array() || list->as_array().size() != outcome.page_count)
        return std::unexpected(malformed("pages"));
    for (const Value& page : list->as_array()) {
        // SVG pages are strings inside the answer line, while PNG entries are indexes into the
        // blobs.
        if (svg) {
            if (!page.is_string()) return std::unexpected(malformed("page"));
            outcome.pages.push_back(page.as_string());
            continue;
        }
        std::string* png = blob_at(&page);
        if (!png) return std::unexpected(malformed("png bytes"));
        outcome.pages.push_back(std::move(*png));
    }
    return outcome;
}

// One entry that is no string rejects the whole list, because skipping it would shift the entries
// after it.
base::Result<std::vector<std::string>> kinds_of(const Value& result) {
    const Value* kinds = result.find("kinds");
    if (!kinds || !kinds->is_array()) return std::unexpected(malformed("kinds"));
    std::vector<std::string> out;
    for (const Value& k : kinds->as_array()) {
        if (!k.is_string()) return std::unexpected(malformed("kind"));
        out.push_back(k.as_string());
    }
    return out;
}

base::Result<FormatOutcome> format_outcome(const Value& result, std::vector<std::string>& blobs) {
    const Value* text = result.find("text");
    const Value* formatted = result.find("formatted");
    const Value* errors = result.find("errors");
    // The index is checked against the blob count before the formatted text is moved out below.
    if (!text || !text->is_u64() || text->as_u64() >= blobs.size() || !formatted || !formatted->is_bool() || !errors ||
        !errors->is_array())
        return std::unexpected(malformed("format result"));
    FormatOutcome outcome{std::move(blobs[text->as_u64()]), formatted->as_bool(), {}};
    for (const Value& e : errors->as_array()) {
        if (!e.is_string()) return std::unexpected(malformed("syntax error"));
        outcome.errors.push_back(e.as_string());
    }
    return outcome;
}

// `count` is the number of formulas sent with convert_request.
base::Result<std::vector<Conversion>> conversions(const Value& result, std::size_t count) {
    const Value* list = result.find("results");
    if (!list || !list->is_array() || list->as_array().size() != count)
        return std::unexpected(malformed("convert results"));
    std::vector<Conversion> out;
    out.reserve(count);
    for (const Value& item : list->as_array()) {
        // A formula that fails becomes an error element in its own place, so the others keep their
        // results and positions. An item with neither string makes the whole answer malformed.
        if (const std::string* typst = string_at(item, "typst"))
            out.emplace_back(*typst);
        else if (const std::string* error = string_at(item, "error"))
            out.emplace_back(std::unexpected(*error));
        else
            return std::unexpected(malformed("convert result"));
    }
    return out;
}

base::Result<Versions> versions_of(const Value& result) {
    Versions v;
    // Pairs each JSON member with the field it fills. Every row is required: a name added here
    // makes answers without it fail.
    const std::pair<std::string_view, std::string*> fields[] = {
        {"typst", &v.typst},       {"node", &v.node},   {"compiler", &v.compiler}, {"renderer", &v.renderer},
        {"typstyle", &v.typstyle}, {"mitex", &v.mitex}, {"resvg", &v.resvg}};
    for (const auto& [name, into] : fields) {
        const std::string* text = string_at(result, name);
        if (!text) return std::unexpected(malformed(fmt::format("version of {}", name)));
        *into = *text;
    }
    return v;
}

}  // namespace vantle_typst::engine::detail
