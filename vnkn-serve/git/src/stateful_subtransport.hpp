#pragma once
// The plumbing shared by the git:// and ssh transports: one connection per operation, opened by
// the reference listing, over which the pack then travels.

#include <git2.h>
#include <git2/sys/transport.h>

#include <string_view>

#include "transport_socket.hpp"
#include "vnkn_serve/git/remote.hpp"

namespace vnkn_serve::git::stateful_subtransport {

// `Owner` starts with `git_smart_subtransport parent` and has `transport`, `callbacks` and
// `current` (the open stream, whose first member is its `parent` stream); `Open(owner, url,
// service, out)` opens the connection of a listing and makes it `current`.
template <class Owner, auto Open>
struct Plumbing {
    static int action(git_smart_subtransport_stream** out, git_smart_subtransport* t, const char* url,
                      git_smart_service_t service) {
        auto* owner = reinterpret_cast<Owner*>(t);
        switch (service) {
            case GIT_SERVICE_UPLOADPACK_LS: return Open(owner, url, "git-upload-pack", out);
            case GIT_SERVICE_RECEIVEPACK_LS: return Open(owner, url, "git-receive-pack", out);
            case GIT_SERVICE_UPLOADPACK:
            case GIT_SERVICE_RECEIVEPACK:
                if (owner->current == nullptr)
                    return transport_socket::fail("must list the references before sending a pack");
                *out = &owner->current->parent;
                return 0;
            default: return transport_socket::fail("unknown git service");
        }
    }

    static int close(git_smart_subtransport*) { return 0; }
    static void free(git_smart_subtransport* t) { delete reinterpret_cast<Owner*>(t); }

    static int make(git_smart_subtransport** out, git_transport* transport, void* param) {
        auto* sub = new Owner;
        sub->parent.action = action;
        sub->parent.close = close;
        sub->parent.free = free;
        sub->transport = transport;
        sub->callbacks = static_cast<remote::RemoteCallbacks*>(param);
        *out = &sub->parent;
        return 0;
    }
};

// libgit2's transport over `Plumbing` (not stateless: the pack reuses the listing's connection).
template <class Plumbing>
int make_transport(git_transport** out, git_remote* owner, void* param) {
    git_smart_subtransport_definition definition{Plumbing::make, 0, param};
    return git_transport_smart(out, owner, &definition);
}

}  // namespace vnkn_serve::git::stateful_subtransport
