#pragma once
// Requests and answers of the worker's protocol: a message is one JSON line; when it names
// `blobs` (byte counts), the transfer file holds that many bytes from its start, blob after blob,
// written before the line. File bytes, PDF and PNG pages and the texts of format jobs travel as
// blobs. An answer is {id, ok, result, blobs} or {id, ok: false, error}.

#include "base/err/error.hpp"
#include "base/json/value.hpp"
#include "vantle_typst/engine.hpp"

#include <cstdint>
#include <string>

namespace vantle_typst::engine::detail {

// A request: its line and the bytes of its blobs in order (views into the job).
struct Request {
    std::string line;
    std::vector<std::string_view> blobs{};
};

Request compile_request(std::uint64_t id, const CompileJob& job);
Request format_request(std::uint64_t id, std::string_view text, const FormatConfig& config);
Request kinds_request(std::uint64_t id, std::string_view text);
Request convert_request(std::uint64_t id, const std::vector<std::string>& latex);
Request versions_request(std::uint64_t id);

// An answer's result and the byte counts of the blobs that follow its line.
struct Answer {
    base::json::Value result;
    std::vector<std::uint64_t> blobs;
};

// The answer line for request `id`. A line that is no answer to it is malformed (`Malformed` in
// the error record); an answer with ok false gives "typst worker: {error}".
struct MalformedAnswer {};
base::Result<Answer> read_answer(std::string_view line, std::uint64_t id);

base::Result<CompileOutcome> compile_outcome(const base::json::Value& result, std::vector<std::string>& blobs,
                                             OutputFormat format);
base::Result<FormatOutcome> format_outcome(const base::json::Value& result, std::vector<std::string>& blobs);
base::Result<std::vector<std::string>> kinds_of(const base::json::Value& result);
base::Result<std::vector<Conversion>> conversions(const base::json::Value& result, std::size_t count);
base::Result<Versions> versions_of(const base::json::Value& result);

}  // namespace vantle_typst::engine::detail
