#pragma once
// For code that drives libgit2 itself (a push of its own): the proxy of `http_proxy_options`
// set into libgit2's options. Pair it with `RemoteCallbacks::apply` for the credentials.

#include <git2.h>

#include <string>

namespace vnkn_serve::git::remote {

// `proxy` must outlive the options.
void apply_proxy(git_proxy_options& options, const std::string& proxy);

}  // namespace vnkn_serve::git::remote
