// An owned object that is copied with its owner (the map and its events are
// copied whole into save snapshots); empty or holding one object.
#pragma once

#include <memory>

template <class T>
class OwnedCopy {
public:
    OwnedCopy() = default;
    OwnedCopy(std::unique_ptr<T> p) : ptr_(std::move(p)) {}
    OwnedCopy(const OwnedCopy& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
    OwnedCopy(OwnedCopy&&) noexcept = default;
    OwnedCopy& operator=(const OwnedCopy& other) {
        if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
        return *this;
    }
    OwnedCopy& operator=(OwnedCopy&&) noexcept = default;
    OwnedCopy& operator=(std::unique_ptr<T> p) {
        ptr_ = std::move(p);
        return *this;
    }
    explicit operator bool() const { return ptr_ != nullptr; }
    T* operator->() const { return ptr_.get(); }
    T& operator*() const { return *ptr_; }
    T* get() const { return ptr_.get(); }
    void reset() { ptr_.reset(); }

private:
    std::unique_ptr<T> ptr_;
};
