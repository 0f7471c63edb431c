// The Live2D framework objects: strings, vectors, JSON values, the string
// table and the render-state store.
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxUseCLibLive2DCubism4.h"

#include <gtest/gtest.h>

#include <string>

namespace ModelTest {
namespace Live2DFrameworkTest {
namespace {

using namespace VoDov;

// Every test runs between two readings of GetAllocationCount: SetUp records it, TearDown frees the
// shared JSON values and render objects and expects the same number again. Locals of a test are
// destroyed before TearDown runs, so a block that a string or table fails to give back shows up
// there even when the test body has no check for it.
class Live2DFramework : public ::testing::Test {
protected:
    void SetUp() override {
        // The first field picks which allocation is to fail, counted from 1; with 0 none is made
        // to fail. The count and last size start again from zero.
        L2DAllocSeam = {0, 0, 0};
        before_ = GetAllocationCount();
    }
    void TearDown() override {
        // The two releases come before the count is compared. A test that stops early on an ASSERT
        // still reaches TearDown, so what it created is freed here.
        L2D_ReleaseJsonStatics();
        L2D_ReleaseRenderObjects();
        L2DAllocSeam = {0, 0, 0};
        EXPECT_EQ(GetAllocationCount(), before_);
    }
    int32_t before_ = 0;
};

// The hash weights each byte, read as signed, by a power of 31 that grows with its position, and a
// result of -1 is replaced by -2.
TEST_F(Live2DFramework, Hashes) {
    // 30 + 31 x (-1) = -1: stored as -2.
    const std::string minusOne = "\x1E\xFF";
    ASSERT_EQ(30 + 31 * static_cast<signed char>('\xFF'), -1);
    const struct {
        std::string text;
        // Worked: "ab" is 97 + 31 x 98 = 3135. The byte E3 reads as 227 - 256 = -29. The byte FF
        // gives -1 and the two bytes of minusOne give 30 - 31 = -1, so both end as -2.
        int32_t hash;
    } cases[] = {{"", 0}, {"a", 97}, {"ab", 3135}, {"true", 3124978}, {"\xE3", -29}, {"\xFF", -2}, {minusOne, -2}};
    for (const auto& c : cases) {
        const D_csmString s(c.text.c_str());
        EXPECT_EQ(s.GetHash(), c.hash) << c.text;
        // The static form takes a pointer and a length and must agree with the hash the
        // constructor stored.
        EXPECT_EQ(D_csmString::ComputeHash(c.text.data(), static_cast<int32_t>(c.text.size())), c.hash);
        EXPECT_EQ(s.GetLength(), static_cast<int32_t>(c.text.size()));
        EXPECT_EQ(std::string(s.GetRawText()), c.text);
    }
}

// The terminating zero counts towards the space: 62 characters take 63 bytes and stay in the
// object, 63 characters take 64 and move to a block.
TEST_F(Live2DFramework, InlineUpTo62BytesAndA64ByteBlockFor63) {
    const std::string t62(62, 'x'), t63(63, 'y');
    D_csmString a(t62.c_str());
    EXPECT_FALSE(a.HasHeapText());
    // Reset here so that the count below covers the construction of b alone.
    L2DAllocSeam = {0, 0, 0};
    D_csmString b(t63.c_str());
    EXPECT_TRUE(b.HasHeapText());
    EXPECT_EQ(L2DAllocSeam.count, 1);
    EXPECT_EQ(L2DAllocSeam.lastSize, 64u);
    EXPECT_EQ(std::string(b.GetRawText()), t63);
    const D_csmString empty("");
    EXPECT_EQ(empty.GetRawText()[0], 0);
    EXPECT_FALSE(empty.HasHeapText());
}

// Comparison and assignment: text, hash and ownership have to change together, whether the old and
// new texts are inline or on the heap.
TEST_F(Live2DFramework, EqualsTextAndAssignment) {
    D_csmString s("abd");
    EXPECT_FALSE(s.EqualsText("abc"));
    // "abdd" starts with the whole of "abd", so a comparison that stopped at the shorter length
    // would wrongly match.
    EXPECT_FALSE(s.EqualsText("abdd"));
    s = "abc";
    EXPECT_TRUE(s.EqualsText("abc"));
    EXPECT_EQ(s.GetHash(), D_csmString::ComputeHash("abc", 3));
    const std::string longText(100, 'q');
    D_csmString longer(longText.c_str());
    // A deep copy: both own their blocks, and the old text is given up.
    s = longer;
    EXPECT_TRUE(s.HasHeapText());
    EXPECT_NE(s.GetRawText(), longer.GetRawText());
    EXPECT_TRUE(s.EqualsText(longText.c_str()));
    // Now s already owns a heap block when it is assigned to. Changing the source afterwards must
    // not reach the copy.
    s = longer;
    longer = "short";
    EXPECT_TRUE(s.EqualsText(longText.c_str()));
    s.Clear();
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(s.GetHash(), 0);
    // Clearing a string that is already empty must not free its old block a second time.
    s.Clear();
}

// Narrow text takes n + 1 bytes and wide text 2n + 2. At n = 62 both caches fit in the object (63
// and 126 bytes); at n = 63 both need a block (64 and 128 bytes). The lengths 126 and 127 are well
// past both limits.
TEST_F(Live2DFramework, ConversionsAreMadeOnceAndCachedAtTheInlineBoundaries) {
    for (int n : {62, 63, 126, 127}) {
        SCOPED_TRACE(n);
        const std::string text(static_cast<size_t>(n), 'k');
        D_csmString s(text.c_str());
        const char* narrow = s.GetCharText();
        ASSERT_NE(narrow, nullptr);
        EXPECT_EQ(std::string(narrow), text);
        EXPECT_EQ(s.CharCacheOnHeap(), n >= 63);
        // Taken after the narrow text exists, so the repeated narrow call may add nothing and the
        // wide text at most one allocation.
        const int32_t count = L2DAllocSeam.count;
        // The same pointer coming back shows that the cached text was reused and not converted
        // again.
        EXPECT_EQ(s.GetCharText(), narrow);
        const char16_t* wide = s.GetWideText();
        ASSERT_NE(wide, nullptr);
        EXPECT_EQ(std::u16string(wide), std::u16string(static_cast<size_t>(n), u'k'));
        // UTF-16: 2n + 2 bytes, inline while 2n + 1 is below 127.
        EXPECT_EQ(s.WideCacheOnHeap(), 2 * n + 1 >= 127);
        EXPECT_EQ(s.GetWideText(), wide);
        EXPECT_EQ(L2DAllocSeam.count, count + (s.WideCacheOnHeap() ? 1 : 0));
        // A change of the text makes them again.
        s = "z";
        // After a long text the cache must hold the new one and be back inside the object; a stale
        // cache would still return the k characters.
        EXPECT_EQ(std::string(s.GetCharText()), "z");
        EXPECT_FALSE(s.CharCacheOnHeap());
    }
}

// Walks the four shared values through the whole query interface. A query that does not fit the
// type of a value hands back the caller's default or the shared error value, so callers get no
// null from the element lookups.
TEST_F(Live2DFramework, SharedJsonValuesAnswer) {
    L2D_CreateJsonStatics();
    ASSERT_NE(L2D_JsonTrue, nullptr);
    ASSERT_NE(L2D_JsonFalse, nullptr);
    ASSERT_NE(L2D_JsonErrorValue, nullptr);
    ASSERT_NE(L2D_JsonNull, nullptr);
    ASSERT_NE(L2D_JsonKeyList, nullptr);
    EXPECT_EQ(std::string(L2D_JsonTrue->GetRawText(nullptr, nullptr)), "true");
    EXPECT_EQ(std::string(L2D_JsonFalse->GetRawText(nullptr, nullptr)), "false");
    EXPECT_EQ(std::u16string(L2D_JsonFalse->GetWideText(nullptr, nullptr)), u"false");
    EXPECT_TRUE(L2D_JsonTrue->GetFlag(false));
    EXPECT_FALSE(L2D_JsonFalse->MatchFlag(true));
    EXPECT_TRUE(L2D_JsonFalse->MatchFlag(false));
    // The null value answers with a name of its own, not with the JSON word null.
    EXPECT_EQ(std::string(L2D_JsonNull->GetRawText(nullptr, nullptr)), "D_JsonNullValue");
    EXPECT_EQ(std::string(L2D_JsonErrorValue->GetCharText(nullptr, nullptr)), "ERROR");

    D_JsonValue* values[] = {L2D_JsonTrue, L2D_JsonFalse, L2D_JsonErrorValue, L2D_JsonNull};
    // The four tables run parallel to values. The error value is the only one that is also a text
    // value, since it carries its message as text.
    const bool isError[] = {false, false, true, false};
    const bool isNull[] = {false, false, false, true};
    const bool isFlag[] = {true, true, false, false};
    const bool isText[] = {false, false, true, false};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        D_JsonValue* v = values[i];
        EXPECT_EQ(v->IsErrorValue(), isError[i]);
        EXPECT_EQ(v->IsNullValue(), isNull[i]);
        EXPECT_EQ(v->IsFlagValue(), isFlag[i]);
        EXPECT_EQ(v->IsTextValue(), isText[i]);
        EXPECT_FALSE(v->IsNumberValue());
        EXPECT_FALSE(v->IsArrayValue());
        EXPECT_FALSE(v->IsMapValue());
        EXPECT_TRUE(v->IsSharedValue());
        EXPECT_EQ(v->GetElementCount(), 0);
        EXPECT_EQ(v->GetKeyList(), L2D_JsonKeyList);
        EXPECT_EQ(v->GetInteger(17), 17);
        EXPECT_EQ(v->GetReal(2.5f), 2.5f);
        // Only the address matters: a value without elements or members must return exactly the
        // default pointer it was given.
        int marker = 0;
        EXPECT_EQ(v->GetElements(&marker), &marker);
        EXPECT_EQ(v->GetMembers(&marker), &marker);
        EXPECT_FALSE(v->MatchInteger(0));
        EXPECT_FALSE(v->MatchReal(0.0f));
        // The first two element forms leave the error text alone.
        EXPECT_EQ(v->GetElementAt(0), L2D_JsonErrorValue);
        EXPECT_EQ(v->GetElementByText("key"), L2D_JsonErrorValue);
        EXPECT_EQ(std::string(L2D_JsonErrorValue->GetRawText(nullptr, nullptr)), "ERROR");
    }
    EXPECT_EQ(L2D_JsonKeyList->Count(), 0);
    EXPECT_EQ(L2D_JsonKeyList->Data(), nullptr);
    // The third form writes the type mismatch into the error value.
    EXPECT_EQ(L2D_JsonTrue->GetElementByString(nullptr), L2D_JsonErrorValue);
    EXPECT_EQ(std::string(L2D_JsonErrorValue->GetRawText(nullptr, nullptr)), "D_JsonError:type mismatch");
    EXPECT_TRUE(L2D_JsonErrorValue->MatchText("D_JsonError:type mismatch"));
    // The null value does not match even the text it returns itself; only text values compare by
    // text.
    EXPECT_FALSE(L2D_JsonNull->MatchText("D_JsonNullValue"));
    // Twice is harmless.
    L2D_ReleaseJsonStatics();
    L2D_ReleaseJsonStatics();
    EXPECT_EQ(L2D_JsonTrue, nullptr);
}

// "abd" has the length of "abc" but other bytes, and "abcd" begins with it but is longer, so
// neither may match.
TEST_F(Live2DFramework, MatchStringComparesLengthHashAndBytes) {
    const D_csmString text("abc");
    D_JsonString value(text);
    EXPECT_TRUE(value.MatchString(D_csmString("abc")));
    EXPECT_FALSE(value.MatchString(D_csmString("abd")));
    EXPECT_FALSE(value.MatchString(D_csmString("abcd")));
    EXPECT_TRUE(value.MatchText("abc"));
    EXPECT_FALSE(value.IsSharedValue());
    // The second argument sets whether the value counts as shared.
    D_JsonError unshared(text, false);
    EXPECT_FALSE(unshared.IsSharedValue());
    // SetErrorText returns the object itself. The match below also needs the stored length and
    // hash to follow the new text.
    EXPECT_EQ(unshared.SetErrorText("changed"), &unshared);
    EXPECT_TRUE(unshared.MatchString(D_csmString("changed")));
}

// The table owns the strings put in its slots: nothing here deletes them, so one that was missed
// would upset the count in TearDown.
TEST_F(Live2DFramework, StringTableWithStrings) {
    Live2DStringTable* table = L2D_CreateStringTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->count, 0);
    const std::string longText(80, 'w');
    table->slots[0] = L2D_New<D_csmString>("first");
    table->slots[2] = L2D_New<D_csmString>(longText.c_str());
    // A count of 3 covers slot 1 too, which stays as creation left it, so the deletion has to cope
    // with a gap.
    table->count = 3;
    L2D_DeleteStringTable(table);
    L2D_DeleteStringTable(nullptr);
}

// Counts its living instances, so a test can tell that a destructor ran and not merely that a
// pointer was cleared.
struct CountingObject : D_FrameworkObject {
    static int alive;
    CountingObject() { ++alive; }
    ~CountingObject() override { --alive; }
};
int CountingObject::alive = 0;

TEST_F(Live2DFramework, RenderObjectsAreReleasedWhenPresent) {
    L2D_ReleaseRenderObjects();  // nothing there
    L2D_RenderStateStore = L2D_New<D_CubismRenderState_VoDov>();
    L2D_SharedFrameworkObject = L2D_New<CountingObject>();
    EXPECT_EQ(CountingObject::alive, 1);
    L2D_ReleaseRenderObjects();
    // The pointers must become null as well, since TearDown calls the same release again.
    EXPECT_EQ(L2D_RenderStateStore, nullptr);
    EXPECT_EQ(L2D_SharedFrameworkObject, nullptr);
    EXPECT_EQ(CountingObject::alive, 0);
}

// Runs the same create, use and release round again and again, letting a later allocation fail
// each time, so that each exit path of the creation has to clean up after itself.
TEST_F(Live2DFramework, EveryAllocationFailingInTurnLeavesNothingBehind) {
    // Count the allocations of a full round first.
    L2DAllocSeam = {0, 0, 0};
    L2D_CreateJsonStatics();
    Live2DStringTable* table = L2D_CreateStringTable();
    const int32_t total = L2DAllocSeam.count;
    L2D_DeleteStringTable(table);
    L2D_ReleaseJsonStatics();
    ASSERT_GT(total, 0);
    // The round at total + 1 lies past the allocations counted above, so there both creations run
    // to their end.
    for (int32_t failAt = 1; failAt <= total + 1; ++failAt) {
        SCOPED_TRACE(failAt);
        L2DAllocSeam = {failAt, 0, 0};
        L2D_CreateJsonStatics();
        Live2DStringTable* t = L2D_CreateStringTable();
        D_JsonValue* values[] = {L2D_JsonTrue, L2D_JsonFalse, L2D_JsonErrorValue, L2D_JsonNull};
        for (D_JsonValue* v : values) {
            // A failed creation may leave some of the shared values null. Those that exist must
            // still answer their queries with the others absent.
            if (v == nullptr) continue;
            v->GetElementAt(0);
            v->GetElementByString(nullptr);
            v->GetKeyList();
            v->GetRawText(nullptr, nullptr);
        }
        L2D_DeleteStringTable(t);
        L2D_ReleaseJsonStatics();
        L2DAllocSeam = {0, 0, 0};
        // Checked in every round, so the trace names the failing step that lost a block instead of
        // TearDown reporting only a sum.
        EXPECT_EQ(GetAllocationCount(), before_);
    }
}

}  // namespace
}  // namespace Live2DFrameworkTest
}  // namespace ModelTest
