/*
 * Unpacks a DOCX held in memory into named byte strings and looks into its XML with XPath.
 * `read_package` fills the name-to-bytes map and the stored order in one pass, `Package::xml`
 * parses a part afresh on each call, and the helpers below pick nodes from the document it
 * returns. Problems are recorded as non-fatal test failures, so the caller carries on with an
 * empty or partial result.
 */
#include "support/docx_package.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

namespace docx_test {

Package read_package(const std::string& bytes) {
    Package package;
    std::unique_ptr<struct archive, decltype(&archive_read_free)> a(archive_read_new(), &archive_read_free);
    archive_read_support_format_zip(a.get());
    if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
        ADD_FAILURE() << "not a zip: " << archive_error_string(a.get());
        return package;
    }
    struct archive_entry* entry = nullptr;
    while (archive_read_next_header(a.get(), &entry) == ARCHIVE_OK) {
        // A name stored twice shows up twice in `order`, while `files` keeps the bytes of the
        // later entry.
        std::string name = archive_entry_pathname(entry);
        std::string data;
        char buf[65536];
        la_ssize_t n;
        while ((n = archive_read_data(a.get(), buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(n));
        // A read gives 0 at the end of the entry and a negative number on an error, which is
        // reported under the entry's name.
        EXPECT_GE(n, 0) << name;
        package.order.push_back(name);
        package.files[name] = std::move(data);
    }
    return package;
}

// Nodes taken from the result point into it, so the caller has to hold the pointer for as long as
// it uses them.
std::shared_ptr<pugi::xml_document> Package::xml(const std::string& name) const {
    auto doc = std::make_shared<pugi::xml_document>();
    auto it = files.find(name);
    if (it == files.end()) {
        ADD_FAILURE() << "missing part " << name;
        return doc;
    }
    // Text of nothing but spaces is dropped by the default parse; with `parse_ws_pcdata` a run
    // holding a single space keeps it.
    auto result = doc->load_buffer(it->second.data(), it->second.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    EXPECT_TRUE(result) << name << ": " << result.description();
    return doc;
}

std::string text_of(pugi::xml_node node) {
    std::string out;
    for (auto t : node.select_nodes(".//w:t")) out += t.node().text().get();
    return out;
}

std::vector<pugi::xml_node> select(pugi::xml_node node, const char* xpath) {
    std::vector<pugi::xml_node> out;
    for (auto n : node.select_nodes(xpath)) out.push_back(n.node());
    return out;
}

std::vector<pugi::xml_node> body_paragraphs(const pugi::xml_document& document) {
    return select(document, "/w:document/w:body/w:p");
}

}  // namespace docx_test
