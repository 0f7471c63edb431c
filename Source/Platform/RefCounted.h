// Reference counting shared by the stand-ins' COM-shaped objects: one
// reference at creation, deleted at the last release, no other interfaces.
#pragma once

#include "Source/Platform/Com.h"

namespace Platform {

template <class Interface>
class RefCounted : public Interface {
public:
    DWORD AddRef() override { return ++references_; }
    DWORD Release() override {
        DWORD left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT QueryInterface(const IID&, void** result) override {
        if (result != nullptr) *result = nullptr;
        return E_NOINTERFACE;
    }
    DWORD References() const { return references_; }
    virtual ~RefCounted() = default;

private:
    DWORD references_ = 1;
};

}  // namespace Platform
