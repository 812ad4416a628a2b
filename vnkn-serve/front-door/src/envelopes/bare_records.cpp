/*
 * Binds two records to their JSON keys and turns workspace events into text for a stream. A
 * record's table names its keys in one place, and `event_data` writes an event through the form
 * writer instead of spelling out keys itself.
 */
#include "envelopes/bare_records.hpp"

namespace vnkn_serve::httpd {

const base::json::form::Record<OutputLogSnapshotOut>& form_record(std::type_identity<OutputLogSnapshotOut>) {
    namespace form = base::json::form;
    // Built once on the first call, even when threads race for it, and kept until exit, so callers
    // may hold the returned reference.
    static const form::Record<OutputLogSnapshotOut> record{"OutputLogSnapshotOut",
                                                           {
                                                               form::required<&OutputLogSnapshotOut::lines>("lines"),
                                                           }};
    return record;
}

const base::json::form::Record<WorkspaceEventOut>& form_record(std::type_identity<WorkspaceEventOut>) {
    namespace form = base::json::form;
    static const form::Record<WorkspaceEventOut> record{
        "WorkspaceEventOut",
        {
            form::required<&WorkspaceEventOut::kind>("kind").describe(
                "`create` | `modify` | `remove` | `rename`：文件变更，`path` 有效。\n"
                "`index`：索引已推进到 `indexGeneration`，客户端据此失效补全 / lint 缓存。\n"
                "`reset`：事件通道积压丢事件，客户端需全量刷新。"),
            form::required<&WorkspaceEventOut::path>("path").describe("相对 Work-dir 路径；`index` / `reset` 为空串"),
            form::required<&WorkspaceEventOut::index_generation>("indexGeneration")
                .describe("仅 `index` 事件保证「索引已达该代际」；文件事件上的值可能滞后"),
        }};
    return record;
}

std::string event_data(const WorkspaceEventOut& e) {
    std::string out;
    // Only a starting capacity: a longer path makes the string grow.
    out.reserve(128);
    base::json::Writer w(out);
    base::json::form::write(w, e);
    return out;
}

// The path is empty and the 0 is a filler, since only `index` events vouch for their generation.
WorkspaceEventOut reset_event() { return WorkspaceEventOut{"reset", "", 0}; }

}  // namespace vnkn_serve::httpd
