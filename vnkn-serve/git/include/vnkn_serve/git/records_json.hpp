#pragma once
// The git records as JSON objects, written by their tables: keys in wire order, optional
// members without a value left out.

#include "base/json/form.hpp"
#include "base/json/writer.hpp"
#include "vnkn_serve/git/records.hpp"

namespace vnkn_serve::git {

template <base::json::form::Described R>
void write_json(base::json::Writer& w, const R& record) {
    base::json::form::write(w, record);
}

}  // namespace vnkn_serve::git
