/*
 * Keeps a pointer and a length whose top bit says whether the bytes are a heap buffer to free.
 * Construction from a view or a C string borrows; owned() and copies of an owning object allocate.
 * Assignment releases the old bytes first, since copy_from and assign_owned overwrite the fields
 * without freeing anything.
 */
#pragma once
// A text that either borrows from the parsed source or owns its bytes (entities, escapes).

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace md_parser {

class CowStr {
public:
    CowStr() noexcept = default;
    // The bytes must outlive this object and whatever borrowed copies are made from it.
    CowStr(std::string_view borrowed) noexcept : data_(borrowed.data()), size_(borrowed.size()) {}
    CowStr(const char* borrowed) noexcept : CowStr(std::string_view(borrowed)) {}

    static CowStr owned(std::string_view text) {
        CowStr s;
        s.assign_owned(text);
        return s;
    }

    CowStr(const CowStr& other) { copy_from(other); }
    // Emptying the source also clears its owned bit, so its destructor does not free the buffer
    // that moved here.
    CowStr(CowStr&& other) noexcept : data_(other.data_), size_(other.size_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    CowStr& operator=(const CowStr& other) {
        // On self-assignment, release() would free the bytes about to be copied.
        if (this != &other) {
            release();
            copy_from(other);
        }
        return *this;
    }
    CowStr& operator=(CowStr&& other) noexcept {
        if (this != &other) {
            release();
            data_ = other.data_;
            size_ = other.size_;
            other.data_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }
    ~CowStr() { release(); }

    // Uses size() because the raw field may carry the owned bit.
    std::string_view view() const noexcept { return {data_, size()}; }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(view()); }
    std::size_t size() const noexcept { return size_ & ~kOwnedBit; }
    bool empty() const noexcept { return size() == 0; }
    bool is_owned() const noexcept { return (size_ & kOwnedBit) != 0; }

    friend bool operator==(const CowStr& a, const CowStr& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const CowStr& a, std::string_view b) noexcept { return a.view() == b; }

private:
    // On a 64-bit platform this is bit 63, so text lengths must stay below 2^63.
    static constexpr std::size_t kOwnedBit = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);

    void assign_owned(std::string_view text) {
        // Empty text allocates nothing and is therefore not marked as owned, even when it comes
        // through owned().
        if (text.empty()) {
            data_ = nullptr;
            size_ = 0;
            return;
        }
        char* buffer = new char[text.size()];
        std::memcpy(buffer, text.data(), text.size());
        data_ = buffer;
        size_ = text.size() | kOwnedBit;
    }
    void copy_from(const CowStr& other) {
        if (other.is_owned()) {
            assign_owned(other.view());
        } else {
            data_ = other.data_;
            size_ = other.size_;
        }
    }
    void release() noexcept {
        // The owned bit must be read before size_ is reset, or the buffer would leak.
        if (is_owned()) delete[] data_;
        data_ = nullptr;
        size_ = 0;
    }

    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace md_parser
