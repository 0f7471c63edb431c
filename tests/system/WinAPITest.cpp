/*
 * Checks a global table of Windows entry points that is filled on demand and can be released
 * again. The tests share that one table, so those that need a known start call ReleaseWinAPITable
 * first, and a hidden library or a cleared flag is put back by the test that changed it. The
 * platform layer's LoadLibraryA and GetProcAddress are also tried directly for their lookup rules.
 * The remaining tests call the wrapper functions and judge the table by their results.
 */
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace VoDov;

namespace {

// Every entry-point field is null: the table with its flags and module
// handles cleared is all zero bytes.
bool AllEntryPointsNull() {
    WinAPITable copy;
    std::memcpy(&copy, &WinAPI, sizeof copy);
    // WideApiUsable stays 1 after a release, so without clearing it in the copy a released table
    // would not compare as zero.
    copy.Loaded = 0;
    copy.WideApiUsable = 0;
    static const WinAPITable zero{};
    return std::memcmp(&copy, &zero, sizeof copy) == 0;
}

}  // namespace

TEST(WinAPITable, LoadsOnFirstUseAndReleasesEverything) {
    // An earlier test may have left the table loaded, and this one has to see the first load.
    ReleaseWinAPITable();
    EXPECT_EQ(WinAPI.Loaded, 0);
    EXPECT_TRUE(AllEntryPointsNull());

    EnsureWinAPITable();
    EXPECT_EQ(WinAPI.Loaded, 1);
    EXPECT_EQ(WinAPI.WideApiUsable, 1);
    EXPECT_NE(WinAPI.Kernel32DLL, nullptr);
    EXPECT_NE(WinAPI.WinMMDLL, nullptr);
    EXPECT_NE(WinAPI.EnterCriticalSectionFunc, nullptr);
    EXPECT_NE(WinAPI.timeGetTimeFunc, nullptr);
    // Libraries with no meaning here are absent and their entries null.
    EXPECT_EQ(WinAPI.ShcoreDLL, nullptr);
    EXPECT_EQ(WinAPI.SetProcessDpiAwarenessFunc, nullptr);
    EXPECT_EQ(WinAPI.NTDLL, nullptr);
    // The media framework stands in over FFmpeg.
    EXPECT_NE(WinAPI.MfplatDLL, nullptr);
    EXPECT_NE(WinAPI.MFCreateSourceReaderFromURLFunc, nullptr);

    // A second load changes nothing.
    WinAPITable before;
    // Raw bytes are compared, so a second load that replaced even one handle would show.
    std::memcpy(&before, &WinAPI, sizeof before);
    EXPECT_EQ(LoadWinAPITable(), 0);
    EXPECT_EQ(std::memcmp(&before, &WinAPI, sizeof before), 0);

    EXPECT_EQ(ReleaseWinAPITable(), 0);
    EXPECT_EQ(WinAPI.Loaded, 0);
    EXPECT_EQ(WinAPI.WideApiUsable, 1);  // kept across the release
    EXPECT_TRUE(AllEntryPointsNull());
    // Releasing a table that is already released also returns 0.
    EXPECT_EQ(ReleaseWinAPITable(), 0);

    // The next user loads it again.
    EXPECT_GE(GetTickCountMs(), 0);
    EXPECT_EQ(WinAPI.Loaded, 1);
}

TEST(WinAPITable, NamesResolveOnlyFromTheRegistry) {
    Platform::HMODULE kernel = Platform::LoadLibraryA("KERNEL32.DLL");
    ASSERT_NE(kernel, nullptr);
    // The upper-case module name above was accepted, but entry names must match in case as well.
    EXPECT_NE(Platform::GetProcAddress(kernel, "Sleep"), nullptr);
    EXPECT_EQ(Platform::GetProcAddress(kernel, "sleep"), nullptr);
    EXPECT_EQ(Platform::GetProcAddress(kernel, "NoSuchEntry"), nullptr);
    EXPECT_TRUE(Platform::FreeLibrary(kernel));
    for (const char* name : {"ntdll.dll", "shcore.dll", "./kernel32.dll", "/usr/lib/libc.so.6", "libc.so.6", ""}) {
        EXPECT_EQ(Platform::LoadLibraryA(name), nullptr) << name;
    }
    EXPECT_EQ(Platform::GetProcAddress(nullptr, "Sleep"), nullptr);
}

TEST(WinAPITable, MissingMultimediaTimerMakesTheTickCountFail) {
    ReleaseWinAPITable();
    // The library is hidden before the load, so that the table is filled without it.
    Platform::SetLibraryHidden("winmm.dll", true);
    EnsureWinAPITable();
    EXPECT_EQ(WinAPI.WinMMDLL, nullptr);
    EXPECT_EQ(GetTickCountMs(), -1);
    // The clock tries the table again, so the timer is found once it exists.
    Platform::SetLibraryHidden("winmm.dll", false);
    EXPECT_GE(GetTickCountMs(), 0);
    EXPECT_NE(WinAPI.WinMMDLL, nullptr);
    EXPECT_EQ(EnsureWinAPIModule(&WinAPITable::WinMMDLL), WinAPI.WinMMDLL);
    EXPECT_EQ(EnsureWinAPIModule(&WinAPITable::ShcoreDLL), nullptr);
}

TEST(WinAPITable, CompatWrapperCallsTheWideForm) {
    Platform::WCHAR buffer[1024] = {};
    Platform::DWORD length = GetCurrentDirectoryCompat(1024, buffer);
    EXPECT_GT(length, 0u);
    EXPECT_EQ(buffer[0], u'/');
    // The flag is global and outlives a release, so it has to return to 1 for later tests.
    WinAPI.WideApiUsable = 0;
    EXPECT_EQ(GetCurrentDirectoryCompat(1024, buffer), 0u);  // no narrow forms here
    WinAPI.WideApiUsable = 1;
}

TEST(WinAPITable, WideStringWrappersUseTheLibraryFunctions) {
    // Lengths count UTF-16 units: three kanji and three letters give 6, not the 12 bytes of their
    // UTF-8 form.
    EXPECT_EQ(LstrlenWide(u"日本語abc"), 6);
    EXPECT_EQ(LstrlenWide(u""), 0);
    EXPECT_LT(LstrcmpWide(u"abc", u"abd"), 0);
    EXPECT_GT(LstrcmpWide(u"b", u"abc"), 0);
    EXPECT_EQ(LstrcmpWide(u"same", u"same"), 0);
    Platform::WCHAR buffer[8] = {};
    EXPECT_EQ(LstrcpyWide(buffer, u"copy"), buffer);
    EXPECT_EQ(std::u16string(buffer), u"copy");
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // The limit of 4 includes the terminator: three letters and a null fill units 0 to 3, and unit
    // 4 keeps its mark.
    EXPECT_EQ(LstrcpynWide(buffer, u"truncated", 4), buffer);
    EXPECT_EQ(std::u16string(buffer), u"tru");
    EXPECT_EQ(buffer[4], u'#');
}

TEST(WinAPITable, CharLowerBuffLowersOnlyTheGivenUnits) {
    std::u16string text = u"ABC日本DEF";
    text += std::u16string(600, u'Q');
    // Five units reach to the end of the kanji, so DEF and the 600 letters behind it must stay as
    // they are.
    EXPECT_EQ(CharLowerBuffWide(text.data(), 5), 5u);
    EXPECT_EQ(text.substr(0, 8), u"abc日本DEF");
    EXPECT_EQ(CharLowerBuffWide(text.data(), static_cast<Platform::DWORD>(text.size())), text.size());
    EXPECT_EQ(text, u"abc日本def" + std::u16string(600, u'q'));
}
