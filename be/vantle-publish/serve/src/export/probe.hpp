#pragma once
// The check that the first entry page of an export answers before the crawl starts.

#include <string>

#include "base/async/runtime.hpp"
#include "base/err/error.hpp"

namespace vantle_publish::export_ {

// One GET of the site path `entry` (white space trimmed; a missing leading "/" added) below
// `origin` (trailing "/" cut off), with a client of its own. A status from 200 to 399 passes
// without reading the body. Errors: "probe entry page failed: {url}" over the client's error;
// "export entry page not ready: HTTP {status} {url}\n{first 500 characters of the body}".
// The caller keeps absolute URLs away: the probe only ever asks the origin.
base::async::Task<base::Result<void>> probe_entry_page(std::string origin, std::string entry);

}  // namespace vantle_publish::export_
