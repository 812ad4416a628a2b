#pragma once
// Component schemas and written bytes of descriptor-table records, for the API description tests.

#include <string>
#include <string_view>
#include <vector>

#include "base/json/form.hpp"
#include "base/json/schema.hpp"
#include "base/json/writer.hpp"

namespace schema_test {

// The component schema of `T` as compact JSON text.
template <class T>
std::string schema_text() {
    return base::json::schema::to_string(base::json::form::component<T>().schema());
}

// The bytes `record` is written as.
template <class T>
std::string written(const T& record) {
    std::string out;
    base::json::Writer w(out);
    base::json::form::write(w, record);
    return out;
}

// The names of the components `c` refers to, in the order they are listed.
inline std::vector<std::string> nested_names(const base::json::form::ComponentDesc& c) {
    base::json::schema::List list;
    c.nested(list);
    std::vector<std::string> names;
    for (const auto& e : list) names.push_back(e.name);
    return names;
}

// One row of a schema table: the component's name, its schema and the schema expected.
struct SchemaCase {
    std::string_view name;
    std::string actual;
    std::string expected;
};

}  // namespace schema_test
