#pragma once
// A DOCX package read back for tests: its files, and its XML parts parsed.

#include <pugixml.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace docx_test {

struct Package {
    std::map<std::string, std::string> files;  // name to bytes, in no particular order
    std::vector<std::string> order;            // names as stored

    // The part parsed; an empty document when it is missing or not XML (the test then fails).
    std::shared_ptr<pugi::xml_document> xml(const std::string& name) const;
};

Package read_package(const std::string& bytes);

// The concatenated w:t texts below a node.
std::string text_of(pugi::xml_node node);

// Every node matching the XPath query, in document order.
std::vector<pugi::xml_node> select(pugi::xml_node node, const char* xpath);

// The body's paragraphs (direct w:p children of w:body, tables excluded).
std::vector<pugi::xml_node> body_paragraphs(const pugi::xml_document& document);

}  // namespace docx_test
