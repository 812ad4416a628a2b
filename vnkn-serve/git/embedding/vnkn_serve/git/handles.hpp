#pragma once
// Owning handles for libgit2 objects, and the process-wide library start.

#include <git2.h>

#include <memory>

namespace vnkn_serve::git {

// Starts libgit2 once per process; every entry point calls it before its first libgit2 call.
void ensure_libgit2();

template <class T, void (*Free)(T*)>
struct GitDeleter {
    void operator()(T* p) const noexcept {
        if (p) Free(p);
    }
};

template <class T, void (*Free)(T*)>
using GitHandle = std::unique_ptr<T, GitDeleter<T, Free>>;

using IndexPtr = GitHandle<git_index, git_index_free>;
using TreePtr = GitHandle<git_tree, git_tree_free>;
using TreeEntryPtr = GitHandle<git_tree_entry, git_tree_entry_free>;
using CommitPtr = GitHandle<git_commit, git_commit_free>;
using ObjectPtr = GitHandle<git_object, git_object_free>;
using BlobPtr = GitHandle<git_blob, git_blob_free>;
using ReferencePtr = GitHandle<git_reference, git_reference_free>;
using DiffPtr = GitHandle<git_diff, git_diff_free>;
using StatusListPtr = GitHandle<git_status_list, git_status_list_free>;
using RevwalkPtr = GitHandle<git_revwalk, git_revwalk_free>;
using SignaturePtr = GitHandle<git_signature, git_signature_free>;
using RemotePtr = GitHandle<git_remote, git_remote_free>;
using ConfigPtr = GitHandle<git_config, git_config_free>;
using OdbPtr = GitHandle<git_odb, git_odb_free>;
using TagPtr = GitHandle<git_tag, git_tag_free>;
using ConflictIteratorPtr = GitHandle<git_index_conflict_iterator, git_index_conflict_iterator_free>;
using BranchIteratorPtr = GitHandle<git_branch_iterator, git_branch_iterator_free>;

// A libgit2 string array filled by the library.
class OwnedStrArray {
public:
    OwnedStrArray() = default;
    OwnedStrArray(const OwnedStrArray&) = delete;
    OwnedStrArray& operator=(const OwnedStrArray&) = delete;
    ~OwnedStrArray() { git_strarray_dispose(&arr_); }
    git_strarray* out() { return &arr_; }
    const git_strarray& get() const { return arr_; }

private:
    git_strarray arr_{nullptr, 0};
};

// A libgit2 buffer filled by the library.
class OwnedBuf {
public:
    OwnedBuf() = default;
    OwnedBuf(const OwnedBuf&) = delete;
    OwnedBuf& operator=(const OwnedBuf&) = delete;
    ~OwnedBuf() { git_buf_dispose(&buf_); }
    git_buf* out() { return &buf_; }
    const git_buf& get() const { return buf_; }

private:
    git_buf buf_ = GIT_BUF_INIT;
};

}  // namespace vnkn_serve::git
