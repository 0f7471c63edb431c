// The string variables (IDs 3000000-3999999) as one list of places. An event
// may write any of a million places, and the list's length is then the highest
// place written plus one (a save holds every place up to it). Places are kept
// one after another while writes stay near the front, as games use them; a
// place written far beyond that is kept on its own, so that one write near the
// top of the range costs one text and not a million empty ones. Unwritten
// places read as empty texts.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <vector>

class StringVariableList {
public:
    using value_type = std::string;
    using size_type = size_t;

    // Walks every place in order, unwritten ones included.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string*;
        using reference = const std::string&;

        const_iterator() = default;
        const_iterator(const StringVariableList* list, size_t index) : list_(list), index_(index) {}
        reference operator*() const { return (*list_)[index_]; }
        pointer operator->() const { return &(*list_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }

    private:
        const StringVariableList* list_ = nullptr;
        size_t index_ = 0;
    };
    using iterator = const_iterator;

    StringVariableList() = default;
    StringVariableList(std::initializer_list<std::string> texts) : dense_(texts), size_(texts.size()) {}
    StringVariableList& operator=(std::initializer_list<std::string> texts);

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear();
    // Places added are empty; places beyond n go.
    void resize(size_t n);
    void assign(size_t n, const std::string& text);
    // Empties every place from first on; the length stays.
    void ClearFrom(size_t first);

    // The place at index (an empty text past the end).
    const std::string& operator[](size_t index) const;
    // The place at index to write; a place at or past the end lengthens the
    // list to it.
    std::string& operator[](size_t index);

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

    bool operator==(const StringVariableList& other) const;
    bool operator==(const std::vector<std::string>& other) const;

private:
    // Places 0 to dense_.size() - 1, then the places written beyond them.
    std::vector<std::string> dense_;
    std::map<size_t, std::string> far_;
    size_t size_ = 0;
};
