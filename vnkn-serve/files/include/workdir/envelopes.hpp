#pragma once
// The envelopes of the work-dir routes: the resolved work-dir, and the errors of resolving and
// of initialising one.

#include "envelopes/named_envelopes.hpp"
#include "workdir/init.hpp"
#include "workdir/resolve.hpp"

namespace vnkn_serve::httpd {

using AppResponseErr = Err<"AppResponseErr", workdir::ResolveWorkDirErr>;
using AppResponseInitErr = Err<"AppResponseInitErr", workdir::init::WorkdirInitErr>;
using AppResponseResolve = Ok<"AppResponseResolve", workdir::ResolveWorkDirOut>;

}  // namespace vnkn_serve::httpd
