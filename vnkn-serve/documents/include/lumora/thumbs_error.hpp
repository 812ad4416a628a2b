#pragma once
// The error of thumbnail preparation: a code ("invalid", "not_found", "io", "decode", "resize")
// and a message, sent by the route as the error of its ErrFs answer.

#include <string>
#include <utility>

namespace vnkn_serve::lumora_thumbs {

struct LumoraThumbsError {
    std::string code;
    std::string message;

    // A refusal of the request itself: code "invalid".
    static LumoraThumbsError invalid(std::string message) { return {"invalid", std::move(message)}; }
};

}  // namespace vnkn_serve::lumora_thumbs
