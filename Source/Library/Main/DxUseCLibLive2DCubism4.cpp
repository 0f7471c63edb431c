/*
 * Backs the Live2D objects with memory, text and fallback JSON answers. Blocks are taken through
 * L2D_Alloc, which may refuse, so failure shows as a null pointer or an empty string. Text enters
 * a D_csmString through SetText once Clear has released the old text, and its converted copies are
 * made on first request and dropped at the next change. JSON values answer questions that do not
 * fit their type from the shared values, which exist only between L2D_CreateJsonStatics and
 * L2D_ReleaseJsonStatics.
 */
#include "Source/Library/Main/DxUseCLibLive2DCubism4.h"

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxString.h"

#include <cstring>

namespace VoDov {

Live2DAllocSeam L2DAllocSeam = {0, 0, 0};

// Refused calls are counted too, and their size is kept, because both are recorded before the
// check. With failAt 3, calls 1 and 2 go through and call 3 onwards returns null.
void* L2D_Alloc(size_t size) {
    Live2DAllocSeam& seam = L2DAllocSeam;
    ++seam.count;
    seam.lastSize = size;
    if (seam.failAt > 0 && seam.count >= seam.failAt) return nullptr;
    return ALLOC_TAGGED(size);
}

void L2D_Free(void* block) {
    if (block != nullptr) FREE_TAGGED(block);
}

// ---- D_csmString

D_csmString::D_csmString()
    : heapText_(nullptr), length_(0), hash_(0), inlineText_{}, charCacheValid_(0), charCacheHeap_(nullptr),
      charCacheLength_(0), charCacheInline_{}, wideCacheValid_(0), wideCacheHeap_(nullptr), wideCacheLength_(0),
      wideCacheInline_{} {}

// Delegating first gives every member a value, which SetText relies on. Null or empty text leaves
// the empty string with hash 0.
D_csmString::D_csmString(const char* text) : D_csmString() {
    const int32_t count = text != nullptr ? CharCodeStrLen(CharFormatUtf8, text) : 0;
    if (count <= 0) return;
    if (SetText(text, count) == 0) UpdateHash();
}

D_csmString::~D_csmString() {
    L2D_Free(heapText_);
    L2D_Free(wideCacheHeap_);
    L2D_Free(charCacheHeap_);
}

D_csmString& D_csmString::operator=(const D_csmString& other) {
    // Without this check Clear would wipe the source before it is copied.
    if (this == &other) return *this;
    Clear();
    if (other.length_ > 0 && SetText(other.GetRawText(), other.length_) == 0) {
        hash_ = other.hash_;
        // The caches come along; a cache whose block cannot be had is left to
        // be made again.
        if (other.charCacheValid_) {
            charCacheLength_ = other.charCacheLength_;
            if (other.charCacheHeap_ == nullptr) {
                std::memcpy(charCacheInline_, other.charCacheInline_, sizeof(charCacheInline_));
                charCacheValid_ = 1;
            } else if ((charCacheHeap_ = static_cast<char*>(L2D_Alloc(
                            static_cast<size_t>(other.charCacheLength_) + 1))) != nullptr) {
                // The extra byte takes the terminator along.
                std::memcpy(charCacheHeap_, other.charCacheHeap_, static_cast<size_t>(other.charCacheLength_) + 1);
                charCacheValid_ = 1;
            }
        }
        if (other.wideCacheValid_) {
            wideCacheLength_ = other.wideCacheLength_;
            if (other.wideCacheHeap_ == nullptr) {
                std::memcpy(wideCacheInline_, other.wideCacheInline_, sizeof(wideCacheInline_));
                wideCacheValid_ = 1;
            } else if ((wideCacheHeap_ = static_cast<char16_t*>(L2D_Alloc(
                            static_cast<size_t>(other.wideCacheLength_) + 1))) != nullptr) {
                // The wide length is the size in bytes less one, not a character count, so adding
                // one gives the whole block with its terminator.
                std::memcpy(wideCacheHeap_, other.wideCacheHeap_, static_cast<size_t>(other.wideCacheLength_) + 1);
                wideCacheValid_ = 1;
            }
        }
    }
    return *this;
}

// The text must not point into this string's own storage, since Clear empties or frees that before
// the text is read.
D_csmString& D_csmString::operator=(const char* text) {
    Clear();
    const int32_t count = text != nullptr ? CharCodeStrLen(CharFormatUtf8, text) : 0;
    if (count > 0 && SetText(text, count) == 0) UpdateHash();
    return *this;
}

// Null counts as empty text and so equals an empty string. The length test comes first, so the
// loop stays inside both texts.
bool D_csmString::EqualsText(const char* text) const {
    const int32_t count = text != nullptr ? CharCodeStrLen(CharFormatUtf8, text) : 0;
    if (count != length_) return false;
    const char* own = GetRawText();
    for (int32_t i = count - 1; i >= 0; --i)
        if (own[i] != text[i]) return false;
    return true;
}

// Pointers handed out earlier from a heap cache die here. Nulling the members keeps the destructor
// from freeing the same blocks again.
void D_csmString::InvalidateCaches() {
    L2D_Free(charCacheHeap_);
    L2D_Free(wideCacheHeap_);
    charCacheHeap_ = nullptr;
    wideCacheHeap_ = nullptr;
    charCacheValid_ = 0;
    wideCacheValid_ = 0;
    charCacheLength_ = 0;
    wideCacheLength_ = 0;
    charCacheInline_[0] = 0;
    wideCacheInline_[0] = 0;
}

// The heap text is freed before MakeEmpty, which only forgets the pointer.
void D_csmString::Clear() {
    if (length_ == 0 && heapText_ == nullptr && charCacheHeap_ == nullptr && wideCacheHeap_ == nullptr) return;
    L2D_Free(heapText_);
    heapText_ = nullptr;
    InvalidateCaches();
    MakeEmpty();
}

int D_csmString::SetText(const char* bytes, int32_t count) {
    if (count <= 0) return 0;
    length_ = count;
    // GetRawText picks the storage by this same limit, so the two must change together. 62 bytes
    // and the terminator stay inline; 63 bytes go to the heap.
    if (count < 63) {
        std::memcpy(inlineText_, bytes, static_cast<size_t>(count));
        inlineText_[count] = 0;
        heapText_ = nullptr;
    } else {
        heapText_ = static_cast<char*>(L2D_Alloc(static_cast<size_t>(count) + 1));
        if (heapText_ == nullptr) {
            MakeEmpty();
            return -1;
        }
        std::memcpy(heapText_, bytes, static_cast<size_t>(count));
        heapText_[count] = 0;
    }
    InvalidateCaches();
    return 0;
}

// Frees nothing: a caller whose string owns heap text must release it first, as Clear does.
void D_csmString::MakeEmpty() {
    heapText_ = nullptr;
    length_ = 0;
    hash_ = 0;
    inlineText_[0] = 0;
    charCacheValid_ = 0;
    wideCacheValid_ = 0;
}

// Runs from the last byte to the first, so "ab" gives 97 + 31 * 98 = 3135. Unsigned arithmetic
// lets long texts wrap around without undefined behaviour. The result is never -1: a single byte
// 0xFF would give it and yields -2 instead. No bytes give 0, the hash of an empty string.
int32_t D_csmString::ComputeHash(const char* bytes, int32_t count) {
    uint32_t h = 0;
    for (int32_t i = count - 1; i >= 0; --i)
        h = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(bytes[i]))) + 31u * h;
    const auto result = static_cast<int32_t>(h);
    return result == -1 ? -2 : result;
}

// Measures the converted text with a first call that has no destination, then converts into the
// array or a block. The string keeps ownership of the result, which is null if the block could not
// be had.
const char* D_csmString::GetCharText() {
    if (!charCacheValid_) {
        const CharCodeFormat format = GetCharCodeFormat();
        const size_t size = ConvertString(GetRawText(), -1, CharFormatUtf8, nullptr, 0, format);
        charCacheLength_ = static_cast<int32_t>(size) - 1;
        if (charCacheLength_ < 63) {
            ConvertString(GetRawText(), -1, CharFormatUtf8, charCacheInline_, sizeof(charCacheInline_), format);
            charCacheHeap_ = nullptr;
        } else {
            charCacheHeap_ = static_cast<char*>(L2D_Alloc(size));
            if (charCacheHeap_ != nullptr) ConvertString(GetRawText(), -1, CharFormatUtf8, charCacheHeap_, size, format);
        }
        charCacheValid_ = 1;
    }
    return charCacheLength_ < 63 ? charCacheInline_ : charCacheHeap_;
}

const char16_t* D_csmString::GetWideText() {
    if (!wideCacheValid_) {
        const CharCodeFormat format = GetWideCharCodeFormat();
        const size_t size = ConvertString(GetRawText(), -1, CharFormatUtf8, nullptr, 0, format);
        wideCacheLength_ = static_cast<int32_t>(size) - 1;
        // The limit is in bytes, not characters. 62 two-byte units and a terminator make 126
        // bytes, length 125, and stay inline; one unit more makes 128 bytes, length 127, and goes
        // to the heap.
        if (wideCacheLength_ < 127) {
            ConvertString(GetRawText(), -1, CharFormatUtf8, wideCacheInline_, sizeof(wideCacheInline_), format);
            wideCacheHeap_ = nullptr;
        } else {
            wideCacheHeap_ = static_cast<char16_t*>(L2D_Alloc(size));
            if (wideCacheHeap_ != nullptr) ConvertString(GetRawText(), -1, CharFormatUtf8, wideCacheHeap_, size, format);
        }
        wideCacheValid_ = 1;
    }
    return wideCacheLength_ < 127 ? wideCacheInline_ : wideCacheHeap_;
}

// ---- JSON values

D_JsonBoolean* L2D_JsonTrue = nullptr;
D_JsonBoolean* L2D_JsonFalse = nullptr;
D_JsonError* L2D_JsonErrorValue = nullptr;
D_JsonNullValue* L2D_JsonNull = nullptr;
D_csmVector<D_csmString>* L2D_JsonKeyList = nullptr;

namespace {
constexpr const char* TypeMismatch = "D_JsonError:type mismatch";
}

// These three go through the virtual GetText, so a derived class gets them all by supplying that
// one method.
const char* D_JsonValue::GetRawText(void* a, void* b) { return GetText(a, b).GetRawText(); }
const char* D_JsonValue::GetCharText(void* a, void* b) { return GetText(a, b).GetCharText(); }
const char16_t* D_JsonValue::GetWideText(void* a, void* b) { return GetText(a, b).GetWideText(); }
// Asking a value for a type it does not hold gives the caller's default back, so GetInteger(7) on
// a D_JsonString returns 7.
int32_t D_JsonValue::GetInteger(int32_t defaultValue) { return defaultValue; }
float D_JsonValue::GetReal(float defaultValue) { return defaultValue; }
bool D_JsonValue::GetFlag(bool defaultValue) { return defaultValue; }
int32_t D_JsonValue::GetElementCount() { return 0; }
void* D_JsonValue::GetElements(void* defaultValue) { return defaultValue; }
void* D_JsonValue::GetMembers(void* defaultValue) { return defaultValue; }
// The list belongs to the shared values; callers must not destroy it.
D_csmVector<D_csmString>* D_JsonValue::GetKeyList() { return L2D_JsonKeyList; }

// The first two forms ask the shared null value, whose error text goes
// nowhere; without it the shared error value is the answer.
D_JsonValue* D_JsonValue::GetElementAt(int32_t) {
    return L2D_JsonNull != nullptr ? L2D_JsonNull->SetErrorText(TypeMismatch) : L2D_JsonErrorValue;
}
D_JsonValue* D_JsonValue::GetElementByText(const char*) {
    return L2D_JsonNull != nullptr ? L2D_JsonNull->SetErrorText(TypeMismatch) : L2D_JsonErrorValue;
}
// Unlike the two above, this writes the message into the shared error value itself, so every
// holder of that value sees its text change.
D_JsonValue* D_JsonValue::GetElementByString(const D_csmString*) {
    return L2D_JsonErrorValue != nullptr ? L2D_JsonErrorValue->SetErrorText(TypeMismatch) : nullptr;
}

// Derived classes switch on what applies to them. D_JsonError inherits from D_JsonString and
// answers true to both IsTextValue and IsErrorValue, so test for the error first.
bool D_JsonValue::IsErrorValue() { return false; }
bool D_JsonValue::IsNullValue() { return false; }
bool D_JsonValue::IsFlagValue() { return false; }
bool D_JsonValue::IsNumberValue() { return false; }
bool D_JsonValue::IsTextValue() { return false; }
bool D_JsonValue::IsArrayValue() { return false; }
bool D_JsonValue::IsMapValue() { return false; }
bool D_JsonValue::MatchFlag(bool) { return false; }
bool D_JsonValue::MatchInteger(int32_t) { return false; }
bool D_JsonValue::MatchReal(float) { return false; }
bool D_JsonValue::MatchText(const char*) { return false; }
bool D_JsonValue::MatchString(const D_csmString&) { return false; }
bool D_JsonValue::IsSharedValue() { return false; }
D_JsonValue* D_JsonValue::SetErrorText(const char*) { return L2D_JsonErrorValue; }

D_csmString& D_JsonBoolean::GetText(void*, void*) {
    // The assignment drops the cached conversions, so GetCharText and GetWideText on a boolean
    // convert afresh at each call.
    text_ = D_csmString(value_ ? "true" : "false");
    return text_;
}

bool D_JsonBoolean::GetFlag(bool) { return value_ != 0; }

bool D_JsonString::MatchString(const D_csmString& text) {
    // Length and hash reject most mismatches cheaply, but equal hashes prove nothing: "Bb" and
    // "aa" both give 3104, so the bytes are still compared.
    if (text.GetLength() != text_.GetLength() || text.GetHash() != text_.GetHash()) return false;
    const char* a = text.GetRawText();
    const char* b = text_.GetRawText();
    for (int32_t i = text_.GetLength() - 1; i >= 0; --i)
        if (a[i] != b[i]) return false;
    return true;
}

D_JsonValue* D_JsonError::SetErrorText(const char* text) {
    text_ = text;
    return this;
}

// Run this only while no set exists, because the pointers are overwritten without a release. Each
// one may end up null.
void L2D_CreateJsonStatics() {
    L2D_JsonTrue = L2D_New<D_JsonBoolean>(true);
    L2D_JsonFalse = L2D_New<D_JsonBoolean>(false);
    {
        // A temporary is enough, as D_JsonError copies the text.
        const D_csmString error("ERROR");
        L2D_JsonErrorValue = L2D_New<D_JsonError>(error, true);
    }
    L2D_JsonNull = L2D_New<D_JsonNullValue>();
    L2D_JsonKeyList = L2D_New<D_csmVector<D_csmString>>();
}

// Nulling each pointer makes a second call harmless and lets the fallbacks above see that the
// values are gone.
void L2D_ReleaseJsonStatics() {
    L2D_Destroy(L2D_JsonTrue);
    L2D_JsonTrue = nullptr;
    L2D_Destroy(L2D_JsonFalse);
    L2D_JsonFalse = nullptr;
    L2D_Destroy(L2D_JsonErrorValue);
    L2D_JsonErrorValue = nullptr;
    L2D_Destroy(L2D_JsonNull);
    L2D_JsonNull = nullptr;
    L2D_Destroy(L2D_JsonKeyList);
    L2D_JsonKeyList = nullptr;
}

// ---- the string table

Live2DStringTable* L2D_CreateStringTable() {
    // No constructor runs on this block, so the lock, the slots and the count are all set by hand
    // below.
    auto* table = static_cast<Live2DStringTable*>(L2D_Alloc(sizeof(Live2DStringTable)));
    if (table == nullptr) return nullptr;
    InitLock(&table->lock);
    for (D_csmString*& slot : table->slots) slot = nullptr;
    table->count = 0;
    return table;
}

// The table owns its strings, which must come from L2D_New. No other thread may still use the
// table, as its lock goes first.
void L2D_DeleteStringTable(Live2DStringTable* table) {
    if (table == nullptr) return;
    DeleteLock(&table->lock);
    // Only the first count slots are visited, so strings must be packed from slot 0 without gaps
    // beyond the count.
    for (int32_t i = 0; i < table->count; ++i) {
        L2D_Destroy(table->slots[i]);
        table->slots[i] = nullptr;
    }
    table->count = 0;
    L2D_Free(table);
}

// ---- framework objects

D_CubismRenderState_VoDov* L2D_RenderStateStore = nullptr;
D_FrameworkObject* L2D_SharedFrameworkObject = nullptr;

void L2D_DeleteRenderStateStore() {
    if (L2D_RenderStateStore == nullptr) return;
    // The destructor releases the vector again, which does nothing once its block is null and its
    // count 0.
    L2D_RenderStateStore->stored.Release();
    L2D_Destroy(L2D_RenderStateStore);
    L2D_RenderStateStore = nullptr;
}

void L2D_ReleaseRenderObjects() {
    L2D_DeleteRenderStateStore();
    L2D_DeleteFrameworkObject(L2D_SharedFrameworkObject);
    L2D_SharedFrameworkObject = nullptr;
}

// The virtual destructor runs the derived part, but the block is freed by this very pointer, so
// the object must come from L2D_New and have D_FrameworkObject at its start.
void L2D_DeleteFrameworkObject(D_FrameworkObject* object) { L2D_Destroy(object); }

}  // namespace VoDov
