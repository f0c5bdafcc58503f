// A list of names kept as one string: the operands of a scene's channels.
#ifndef CHANNEL_HOST_NAME_LIST_H
#define CHANNEL_HOST_NAME_LIST_H

#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace chost {

// Names one after another in one string, each ended by a NUL (names hold
// none): a list costs about its text, not a string object of 32 bytes per
// name, however short the names are.
class NameList {
public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string_view*;
        using reference = std::string_view;

        explicit Iterator(const char* at) : at_(at) {}
        std::string_view operator*() const { return std::string_view(at_); }
        Iterator& operator++() {
            at_ += std::strlen(at_) + 1;
            return *this;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }
        bool operator!=(const Iterator& other) const { return at_ != other.at_; }

    private:
        const char* at_;
    };
    using value_type = std::string_view;
    using const_iterator = Iterator;

    // For `bytes` bytes of names in all, `count` of them.
    void reserve(size_t bytes, size_t count) { text_.reserve(bytes + count); }
    // `name` holds no NUL.
    void push_back(std::string_view name) {
        text_.append(name);
        text_.push_back('\0');
        ++count_;
    }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Iterator begin() const { return Iterator(text_.data()); }
    Iterator end() const { return Iterator(text_.data() + text_.size()); }

private:
    std::string text_;
    size_t count_ = 0;
};

}  // namespace chost

#endif
