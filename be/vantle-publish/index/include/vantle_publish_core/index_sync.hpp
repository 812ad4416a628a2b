#pragma once
// How the post index is filled and kept current from storage: a full rebuild (the cold start)
// and single content changes. The publish runtime implements it over the content folder.

#include <cstdint>
#include <string>
#include <variant>

#include "base/async/runtime.hpp"
#include "base/err/error.hpp"

namespace vantle_publish_core::index {

// One content change. Paths are texts: absolute, or relative to the content root.
struct RescanAll {};
struct Upsert {
    std::string path;
};
struct Delete {
    std::string path;
};
struct Rename {
    std::string old_path;
    std::string new_path;
};
using IndexChangeEvent = std::variant<RescanAll, Upsert, Delete, Rename>;

// What a cold start did.
struct SyncReport {
    std::uint64_t skipped = 0;  // notes whose post was reused from the snapshot without parsing
    std::uint64_t parsed = 0;   // notes parsed into a post
    std::uint64_t deleted = 0;  // posts of the accepted snapshot whose note was not met
    std::uint8_t snapshot_written = 0;
};

class IndexSync {
public:
    virtual ~IndexSync() = default;
    // Rebuilds the whole index from storage.
    virtual base::async::Task<base::Result<SyncReport>> cold_start() = 0;
    // Applies one change to the index.
    virtual base::async::Task<base::Result<void>> apply_change(IndexChangeEvent event) = 0;
};

}  // namespace vantle_publish_core::index
