#pragma once
// The answer of an LFS batch endpoint, read into records: the objects with their actions (a URL
// and the headers to send with it) or their error.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"

namespace vnkn_serve::git::lfs {

struct BatchErr {
    std::int32_t code = 0;
    std::string message;
};
struct BatchAction {
    std::string href;
    base::json::Value header = base::json::Value::object();  // absent: no headers; null is refused
};
struct BatchActions {
    std::optional<BatchAction> upload;
    std::optional<BatchAction> download;
    std::optional<BatchAction> verify;
};
struct BatchObjOut {
    std::string oid;
    std::optional<BatchActions> actions;
    std::optional<BatchErr> error;
};
struct BatchResp {
    std::vector<BatchObjOut> objects;
};

// The answer as records; the header maps must hold strings only. The error text names what is
// wrong.
std::expected<BatchResp, std::string> read_batch(std::string_view body);

// The object of `oid` in the answer, or null.
const BatchObjOut* find_object(const BatchResp& resp, std::string_view oid);

}  // namespace vnkn_serve::git::lfs
