/*
 * Runs one curl transfer on the caller's own thread, pulled along by the caller's `head` and
 * `read` calls. Both call `pump` while no unread byte is buffered and the transfer is not done;
 * curl then hands body bytes to `on_data`, which appends them to `pending`. Between calls nothing
 * moves, so a slow reader holds the transfer back. When curl is done, its result is turned into a
 * response or an error once and kept in `concluded`.
 */
#include "base/http/pulled_exchange.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/url/redact.hpp"
#include "curl_transfer.hpp"

namespace base::http {

namespace {

constexpr std::string_view stopped_prefix = "http request stopped: ";
constexpr int kPollMs = 100;

}  // namespace

// Must stay at one address, since curl holds a pointer to it for `on_data`; that is why it is kept
// on the heap.
struct PulledExchange::State {
    ClientRequest request;
    PullLimits limits;
    curl::Transfer transfer;
    CURLM* multi = nullptr;
    std::string pending;  // received, not yet read
    std::size_t pending_offset = 0;
    bool done = false;
    CURLcode result = CURLE_OK;
    std::optional<Result<ClientResponse>> concluded;

    ~State() {
        // The easy handle has to leave the multi handle before either is cleaned up.
        if (multi && transfer.easy) curl_multi_remove_handle(multi, transfer.easy);
        if (multi) curl_multi_cleanup(multi);
        if (transfer.easy) curl_easy_cleanup(transfer.easy);
    }

    static std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
        auto* s = static_cast<State*>(user);
        s->pending.append(data, size * count);
        s->transfer.response.body_size += size * count;
        // Returning the full count tells curl that the bytes were taken; any other count would end
        // the transfer with a write error.
        return size * count;
    }

    std::string what() const { return request.method + " " + base::url::redacted(request.url); }

    // One round of work; waits up to a poll interval when nothing is there yet.
    Result<void> pump() {
        // Checked before each round, and a round waits at most `kPollMs`, so a stop is noticed
        // within about 100 ms while nothing arrives.
        if (limits.stop && limits.stop()) return err::fail(std::string(stopped_prefix) + what());
        int running = 0;
        if (CURLMcode mc = curl_multi_perform(multi, &running); mc != CURLM_OK)
            return std::unexpected(Error(curl_multi_strerror(mc)).context("http request failed: " + what()));
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                done = true;
                result = msg->data.result;
            }
        }
        // Skipped when there is something to hand out or the transfer has ended, so neither is
        // delayed by the wait.
        if (!done && pending.size() == pending_offset) curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
        return {};
    }

    Result<void> finished_ok() {
        if (!concluded) concluded = curl::conclude(transfer.easy, result, request, transfer);
        if (!*concluded) return std::unexpected(concluded->error());
        return {};
    }
};

PulledExchange::PulledExchange(std::unique_ptr<State> state) : state_(std::move(state)) {}
PulledExchange::~PulledExchange() = default;

Result<std::unique_ptr<PulledExchange>> PulledExchange::start(ClientRequest request, PullLimits limits) {
    curl::ensure_initialised();
    auto state = std::make_unique<State>();
    state->request = std::move(request);
    // The body goes out through `read`, so the other two ways of delivering it are switched off
    // before `prepare` sees the request.
    state->request.on_body = {};
    state->request.save_to.reset();
    state->limits = std::move(limits);
    CURL* easy = curl_easy_init();
    if (auto ok = curl::prepare(easy, state->request, state->transfer); !ok) {
        // Without this the handle would leak when `prepare` fails before storing it in the
        // transfer; once stored, `~State` frees it.
        if (easy && !state->transfer.easy) curl_easy_cleanup(easy);
        return std::unexpected(ok.error());
    }
    // Set after `prepare`, because the last value given for an option is the one curl uses.
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &State::on_data);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, state.get());
    // Curl gives up when the transfer stays below 1 byte a second for the stall time, which it
    // counts in seconds.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(state->limits.stall.count()));
    state->multi = curl_multi_init();
    if (!state->multi || curl_multi_add_handle(state->multi, easy) != CURLM_OK)
        return err::fail("http request failed: " + state->what());
    return std::unique_ptr<PulledExchange>(new PulledExchange(std::move(state)));
}

// Returns once the first body bytes are there or the transfer is done, since by then the head is
// complete. The pointer leads into this exchange and must not outlive it.
Result<const ClientResponse*> PulledExchange::head() {
    State& s = *state_;
    while (!s.done && s.pending.size() == s.pending_offset) {
        if (auto ok = s.pump(); !ok) return std::unexpected(ok.error());
    }
    if (s.done) {
        if (auto ok = s.finished_ok(); !ok) return std::unexpected(ok.error());
        return &**s.concluded;
    }
    long status = 0;
    curl_easy_getinfo(s.transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    s.transfer.response.status = static_cast<unsigned>(status);
    char* effective = nullptr;
    curl_easy_getinfo(s.transfer.easy, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective) s.transfer.response.url = effective;
    return &s.transfer.response;
}

// Buffered bytes go out before the result is looked at, so a transfer that fails late still
// delivers what came. Zero marks the end, so `room` must be above zero. With 10 bytes pending and
// room for 4, three calls return 4, 4 and 2, and the last one resets the buffer.
Result<std::size_t> PulledExchange::read(char* out, std::size_t room) {
    State& s = *state_;
    while (!s.done && s.pending.size() == s.pending_offset) {
        if (auto ok = s.pump(); !ok) return std::unexpected(ok.error());
    }
    if (s.pending.size() == s.pending_offset) {
        if (auto ok = s.finished_ok(); !ok) return std::unexpected(ok.error());
        return 0;
    }
    const std::size_t n = std::min(room, s.pending.size() - s.pending_offset);
    std::memcpy(out, s.pending.data() + s.pending_offset, n);
    s.pending_offset += n;
    if (s.pending_offset == s.pending.size()) {
        s.pending.clear();
        s.pending_offset = 0;
    }
    return n;
}

// Relies on `pump` starting its message with the same prefix.
bool is_stopped(const Error& error) { return error.message().starts_with(stopped_prefix); }

}  // namespace base::http
