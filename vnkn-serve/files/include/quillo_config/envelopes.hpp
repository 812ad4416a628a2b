#pragma once
// The success envelopes of the configuration routes, each declared once by its name and the record
// its `data` holds.

#include "envelopes/named_envelopes.hpp"
#include "quillo_config/config.hpp"

namespace vnkn_serve::httpd {

using OkQuilloGet = Ok<"OkQuilloGet", quillo::QuilloGetOut>;

}  // namespace vnkn_serve::httpd
