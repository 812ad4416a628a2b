#pragma once
// The success envelopes of the publish routes, each declared once by its name and the record
// its `data` holds.

#include <vector>

#include "envelopes/named_envelopes.hpp"
#include "publish/records.hpp"

namespace vnkn_serve::httpd {

using OkPublishServeStart = Ok<"OkPublishServeStart", publish::serve::PublishServeStartOut>;
using OkPublishServeStatus = Ok<"OkPublishServeStatus", publish::serve::PublishServeStatusOut>;
using OkPublishPush = Ok<"OkPublishPush", publish::push::PublishPushOut>;
using OkPublishHistory = Ok<"OkPublishHistory", std::vector<publish::push::PublishHistoryEntry>>;

}  // namespace vnkn_serve::httpd
