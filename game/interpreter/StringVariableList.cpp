#include "game/interpreter/StringVariableList.h"

#include <algorithm>

namespace {

// A write this far past the places kept in a row, or nearer, extends the row
// (at least doubling it pays for the growth); one beyond is kept on its own.
constexpr size_t kRowReach = 256;

const std::string& EmptyText() {
    static const std::string empty;
    return empty;
}

}  // namespace

StringVariableList& StringVariableList::operator=(std::initializer_list<std::string> texts) {
    dense_.assign(texts);
    far_.clear();
    size_ = texts.size();
    return *this;
}

void StringVariableList::clear() {
    dense_.clear();
    far_.clear();
    size_ = 0;
}

void StringVariableList::resize(size_t n) {
    if (n < dense_.size()) dense_.resize(n);
    far_.erase(far_.lower_bound(n), far_.end());
    size_ = n;
}

void StringVariableList::assign(size_t n, const std::string& text) {
    far_.clear();
    if (text.empty()) {
        // Unwritten places read as empty: no need to make them.
        dense_.clear();
    } else {
        dense_.assign(n, text);
    }
    size_ = n;
}

void StringVariableList::ClearFrom(size_t first) {
    for (size_t i = first; i < dense_.size(); ++i) dense_[i].clear();
    far_.erase(far_.lower_bound(first), far_.end());
}

const std::string& StringVariableList::operator[](size_t index) const {
    if (index < dense_.size()) return dense_[index];
    auto found = far_.find(index);
    return found != far_.end() ? found->second : EmptyText();
}

std::string& StringVariableList::operator[](size_t index) {
    if (index < dense_.size()) return dense_[index];
    if (index >= size_) size_ = index + 1;
    if (index - dense_.size() > std::max(dense_.size(), kRowReach)) return far_[index];
    // The row takes in the places kept on their own below its new end (the
    // row's storage grows by doubling).
    const size_t end = index + 1;
    dense_.resize(end);
    for (auto place = far_.begin(); place != far_.end() && place->first < end; place = far_.erase(place))
        dense_[place->first] = std::move(place->second);
    return dense_[index];
}

bool StringVariableList::operator==(const StringVariableList& other) const {
    return size_ == other.size_ && std::equal(begin(), end(), other.begin());
}

bool StringVariableList::operator==(const std::vector<std::string>& other) const {
    return size_ == other.size() && std::equal(begin(), end(), other.begin());
}
