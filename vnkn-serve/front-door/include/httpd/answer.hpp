#pragma once
// What a handler answers, as a type its route row documents:
//
//   Answer<OkGitTag, ErrFs>     the success envelope (200) or the error envelope (400 unless told)
//   Answer<RawFile, ErrFs>      file bytes (200) or the error envelope (404 or 400)
//   Stream<WorkspaceEventOut>   an event stream; its events carry the record named, if any
//   PlainText                   a plain text (200)
//   any described record        sent without an envelope (200)
//
// `to_response` writes each of them; the bytes are those of the writers of envelopes.hpp.

#include <expected>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/http/message.hpp"
#include "envelopes/envelopes.hpp"
#include "envelopes/named_envelopes.hpp"

namespace vnkn_serve::httpd {

// File bytes with their headers, ready to send.
struct RawFile {
    base::http::Response response;
};

// An event stream answered as it is; `Event` names the record its events carry (void: none named).
template <class Event = void>
struct Stream {
    base::http::Response response;
};

// A success envelope the handler wrote itself, byte for byte as the success would be written (a
// handler that writes its data in parts on the threads that made them).
struct WrittenSuccess {
    base::http::Response response;
};

// A plain-text answer with status 200.
struct PlainText {
    std::string text;
};

namespace answer_detail {

template <class OkT>
struct SuccessOf {
    using data = OkT;  // the answer holds the success value itself
};
template <RecordName Name, class Data>
struct SuccessOf<Ok<Name, Data>> {
    using data = Data;
};
template <>
struct SuccessOf<OkEmpty> {
    using data = void;
};

}  // namespace answer_detail

// The answer of a route with the success `OkT` or the error envelope `ErrT`, and nothing else.
template <class OkT, class ErrT>
class Answer {
public:
    using Success = OkT;
    using Failure = ErrT;
    // What the success holds: the envelope's data, nothing for OkEmpty, else the success itself.
    using Data = typename answer_detail::SuccessOf<OkT>::data;
    using Error = typename ErrT::error_type;

    Answer(OkT ok) : value_(std::move(ok)) {}
    Answer(WrittenSuccess written) : value_(std::move(written)) {}

    template <class D = Data>
        requires(!std::is_void_v<D> && !std::is_same_v<D, OkT>)
    Answer(std::type_identity_t<D> data) : value_(OkT{true, std::move(data)}) {}

    Answer(Error error, unsigned status = 400) : value_(ErrT{false, std::move(error)}), status_(status) {}

    template <class D = Data>
        requires(!std::is_void_v<D>)
    Answer(std::expected<std::type_identity_t<D>, Error> result) {
        if (result)
            value_.template emplace<OkT>(OkT{true, std::move(*result)});
        else
            value_.template emplace<ErrT>(ErrT{false, std::move(result.error())});
    }

    template <class D = Data>
        requires std::is_void_v<D>
    Answer(std::expected<void, Error> result) : Answer(result ? Answer(OkT{}) : Answer(std::move(result.error()))) {}

    bool ok() const { return !std::holds_alternative<ErrT>(value_); }
    unsigned status() const { return ok() ? 200 : status_; }

    base::http::Response response() && {
        if (auto* err = std::get_if<ErrT>(&value_)) {
            if constexpr (requires { err->error.causes; }) {
                if (!err->error.causes.empty()) log_error_causes(status_, err->error.code, err->error.display_chain());
            }
            return envelope(status_, false, "error", err->error);
        }
        if (auto* written = std::get_if<WrittenSuccess>(&value_)) return std::move(written->response);
        OkT& ok = std::get<OkT>(value_);
        if constexpr (std::is_same_v<OkT, OkEmpty>) {
            return ok_empty();
        } else if constexpr (std::is_same_v<OkT, RawFile>) {
            return std::move(ok.response);
        } else {
            return ok_data(ok.data);
        }
    }

private:
    std::variant<OkT, ErrT, WrittenSuccess> value_;
    unsigned status_ = 400;
};

template <class OkT, class ErrT>
base::http::Response to_response(Answer<OkT, ErrT> answer) {
    return std::move(answer).response();
}

template <class Event>
base::http::Response to_response(Stream<Event> stream) {
    return std::move(stream.response);
}

inline base::http::Response to_response(PlainText text) {
    return base::http::Response::text(200, std::move(text.text));
}

// A record sent without an envelope.
template <base::json::form::Described T>
base::http::Response to_response(const T& record) {
    return bare(record);
}

}  // namespace vnkn_serve::httpd
