// The Live2D framework objects: a UTF-8 string with cached conversions, a
// vector, the JSON value classes with their shared values, the table of
// framework strings and the render-state store. The Live2D start makes the
// shared values and the table; its stop releases them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "Source/Library/Main/DxThread.h"

namespace VoDov {

// Every block of the framework comes from here, tagged with this unit.
void* L2D_Alloc(size_t size);
void L2D_Free(void* block);

// Test seam: the allocation numbered failAt (counting from 1 since the seam
// was set) and every later one fail while failAt is above 0; `count` counts
// the allocations, `lastSize` keeps the last size asked for.
struct Live2DAllocSeam {
    int32_t failAt;
    int32_t count;
    size_t lastSize;
};
extern Live2DAllocSeam L2DAllocSeam;

// Constructs in a block of its own; null when the block cannot be had.
template <class T, class... A>
T* L2D_New(A&&... arguments) {
    void* block = L2D_Alloc(sizeof(T));
    if (block == nullptr) return nullptr;
    try {
        return new (block) T(std::forward<A>(arguments)...);
    } catch (...) {
        L2D_Free(block);
        throw;
    }
}

template <class T>
void L2D_Destroy(T* object) {
    if (object == nullptr) return;
    object->~T();
    L2D_Free(object);
}

class D_csmString {
public:
    D_csmString();
    explicit D_csmString(const char* text);
    D_csmString(const D_csmString&) = delete;
    virtual ~D_csmString();

    // A deep copy: the destination gives up what it held.
    D_csmString& operator=(const D_csmString& other);
    D_csmString& operator=(const char* text);

    bool EqualsText(const char* text) const;
    void Clear();
    // Stores count bytes into a string that holds no heap text; 0, or -1 with
    // the string left empty when memory runs out. The callers set the hash.
    int SetText(const char* bytes, int32_t count);
    void MakeEmpty();

    const char* GetRawText() const { return length_ < 63 ? inlineText_ : heapText_; }
    const char* GetCharText();
    const char16_t* GetWideText();

    int32_t GetLength() const { return length_; }
    int32_t GetHash() const { return hash_; }
    bool HasHeapText() const { return heapText_ != nullptr; }
    bool CharCacheOnHeap() const { return charCacheHeap_ != nullptr; }
    bool WideCacheOnHeap() const { return wideCacheHeap_ != nullptr; }

    static int32_t ComputeHash(const char* bytes, int32_t count);

private:
    void InvalidateCaches();
    void UpdateHash() { hash_ = ComputeHash(GetRawText(), length_); }

    char* heapText_;
    int32_t length_;
    int32_t hash_;
    char inlineText_[64];
    uint8_t charCacheValid_;
    char* charCacheHeap_;
    int32_t charCacheLength_;
    char charCacheInline_[64];
    uint8_t wideCacheValid_;
    char16_t* wideCacheHeap_;
    int32_t wideCacheLength_;
    char16_t wideCacheInline_[128];
};

template <class T>
class D_csmVector {
public:
    D_csmVector() = default;
    D_csmVector(const D_csmVector&) = delete;
    D_csmVector& operator=(const D_csmVector&) = delete;
    virtual ~D_csmVector() { Release(); }

    void Release() {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (int32_t i = 0; i < count_; ++i) block_[i].~T();
        }
        L2D_Free(block_);
        block_ = nullptr;
        count_ = 0;
        capacity_ = 0;
    }
    T* Data() const { return block_; }
    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }

private:
    T* block_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

// ---- JSON values

class D_JsonValue {
public:
    D_JsonValue() = default;
    D_JsonValue(const D_JsonValue&) = delete;
    D_JsonValue& operator=(const D_JsonValue&) = delete;
    virtual ~D_JsonValue() = default;

    virtual D_csmString& GetText(void* a, void* b) = 0;
    virtual const char* GetRawText(void* a, void* b);
    virtual const char* GetCharText(void* a, void* b);
    virtual const char16_t* GetWideText(void* a, void* b);
    virtual int32_t GetInteger(int32_t defaultValue);
    virtual float GetReal(float defaultValue);
    virtual bool GetFlag(bool defaultValue);
    virtual int32_t GetElementCount();
    virtual void* GetElements(void* defaultValue);
    virtual void* GetMembers(void* defaultValue);
    virtual D_csmVector<D_csmString>* GetKeyList();
    virtual D_JsonValue* GetElementAt(int32_t index);
    virtual D_JsonValue* GetElementByText(const char* key);
    virtual D_JsonValue* GetElementByString(const D_csmString* key);
    virtual bool IsErrorValue();
    virtual bool IsNullValue();
    virtual bool IsFlagValue();
    virtual bool IsNumberValue();
    virtual bool IsTextValue();
    virtual bool IsArrayValue();
    virtual bool IsMapValue();
    virtual bool MatchFlag(bool value);
    virtual bool MatchInteger(int32_t value);
    virtual bool MatchReal(float value);
    virtual bool MatchText(const char* text);
    virtual bool MatchString(const D_csmString& text);
    virtual bool IsSharedValue();
    virtual D_JsonValue* SetErrorText(const char* text);

protected:
    D_csmString text_;
};

class D_JsonBoolean : public D_JsonValue {
public:
    explicit D_JsonBoolean(bool value) : value_(value ? 1 : 0) {}
    D_csmString& GetText(void* a, void* b) override;
    bool GetFlag(bool defaultValue) override;
    bool IsFlagValue() override { return true; }
    bool MatchFlag(bool value) override { return value == (value_ != 0); }
    bool IsSharedValue() override { return true; }

private:
    uint8_t value_;
};

class D_JsonString : public D_JsonValue {
public:
    D_JsonString() = default;
    explicit D_JsonString(const D_csmString& text) { text_ = text; }
    D_csmString& GetText(void*, void*) override { return text_; }
    bool IsTextValue() override { return true; }
    bool MatchText(const char* text) override { return text_.EqualsText(text); }
    bool MatchString(const D_csmString& text) override;
};

class D_JsonError : public D_JsonString {
public:
    D_JsonError(const D_csmString& text, bool shared) : D_JsonString(text), shared_(shared ? 1 : 0) {}
    bool IsErrorValue() override { return true; }
    bool IsSharedValue() override { return shared_ != 0; }
    D_JsonValue* SetErrorText(const char* text) override;

private:
    uint8_t shared_;
};

class D_JsonNullValue : public D_JsonValue {
public:
    D_JsonNullValue() { text_ = "D_JsonNullValue"; }
    D_csmString& GetText(void*, void*) override { return text_; }
    bool IsNullValue() override { return true; }
    bool IsSharedValue() override { return true; }
};

extern D_JsonBoolean* L2D_JsonTrue;
extern D_JsonBoolean* L2D_JsonFalse;
extern D_JsonError* L2D_JsonErrorValue;
extern D_JsonNullValue* L2D_JsonNull;
extern D_csmVector<D_csmString>* L2D_JsonKeyList;

void L2D_CreateJsonStatics();
void L2D_ReleaseJsonStatics();

// ---- the string table

struct Live2DStringTable {
    D_csmString* slots[65536];
    int32_t count;
    TracedCriticalSection lock;
};

Live2DStringTable* L2D_CreateStringTable();
void L2D_DeleteStringTable(Live2DStringTable* table);

// ---- framework objects and the render-state store

// The polymorphic objects of the framework (Live2D models among them).
class D_FrameworkObject {
public:
    virtual ~D_FrameworkObject() = default;
};

struct D_CubismRenderState_VoDov {
    struct Stored {
        int32_t kind;
        int32_t value;
    };
    int32_t blendMode;
    int32_t cullMode;
    D_csmVector<Stored> stored;
};

extern D_CubismRenderState_VoDov* L2D_RenderStateStore;
extern D_FrameworkObject* L2D_SharedFrameworkObject;

void L2D_DeleteRenderStateStore();
void L2D_ReleaseRenderObjects();
void L2D_DeleteFrameworkObject(D_FrameworkObject* object);

}  // namespace VoDov
