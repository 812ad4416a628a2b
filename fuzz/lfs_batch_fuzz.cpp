// Fuzzes the answers of a Git LFS batch endpoint as the transfer reads them: an answer that reads
// must hold, for every action of every object, a header map of texts only, and each object must
// be found again by its id. A broken rule aborts the run like a crash does.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_rules.hpp"
#include "lfs_batch.hpp"

namespace {

using fuzz_rules::broken;

constexpr std::size_t kMaxAnswer = 16 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxAnswer) return 0;
    namespace lfs = vnkn_serve::git::lfs;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto batch = lfs::read_batch(body);
    if (!batch) {
        if (batch.error().empty()) broken("a refused answer without a reason", body);
        return 0;
    }
    for (const auto& object : batch->objects) {
        const lfs::BatchObjOut* found = lfs::find_object(*batch, object.oid);
        if (!found || found->oid != object.oid) broken("an object not found by its id", object.oid);
        if (!object.actions) continue;
        for (const auto* action : {&object.actions->upload, &object.actions->download, &object.actions->verify}) {
            if (!*action) continue;
            const auto& header = (*action)->header;
            if (!header.is_object()) broken("an action's header is no map", body);
            for (const auto& [name, value] : header.as_object())
                if (!value.is_string()) broken("an action's header value is no text", name);
        }
    }
    return 0;
}
