// The window's start and end, the second-instance refusal, the window
// procedure fed by translated events, and the message pump.
#include "WindowTestSupport.h"

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Platform/Input.h"
#include "Source/Platform/Time.h"
#include "Source/Library/Main/DxInput.h"
#include "Source/Library/Main/DxInputString.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"

#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace WindowTest;
using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot upset a measured wait. The cast
// drops the fraction: 140.9 ms reads as 140.
int64_t MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::u16string ReadAllChars() {
    // Takes one unit per read until a read gives zero or less, so a call also empties the queue.
    // Tests that check typed text call this once beforehand, so that leftover characters do not
    // count.
    std::u16string out;
    char16_t units[2];
    int count;
    while ((count = VoDov::ReadInputChar(units, 1)) > 0) out.append(units, count);
    return out;
}

// Holds the class's lock file in a child process, as a running copy of the
// program would.
class OtherInstance {
public:
    // Forks a child that takes the lock and reports over a pipe. The constructor waits for that
    // report, so the lock is already held when the test goes on to call Start().
    OtherInstance() {
        char path[4096];
        EXPECT_TRUE(Platform::GetInstanceLockPath(TestClassName().c_str(), path, sizeof path));
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        pid_ = fork();
        if (pid_ == 0) {
            // The child opens the file itself: an flock lock belongs to the open file description,
            // so this one lasts as long as the child keeps the descriptor open.
            int fd = open(path, O_RDWR | O_CREAT, 0600);
            char ok = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 1 : 0;
            if (write(ready[1], &ok, 1) != 1) _exit(1);
            // The child must never leave the constructor, or it would run the rest of the test as
            // a second copy. It sleeps here, holding the lock, until the destructor kills it.
            for (;;) pause();
        }
        char ok = 0;
        // Blocks until the child has tried for the lock. The byte is 1 only when both the open and
        // the lock succeeded.
        EXPECT_EQ(read(ready[0], &ok, 1), 1);
        EXPECT_EQ(ok, 1);
        close(ready[0]);
        close(ready[1]);
    }
    ~OtherInstance() {
        kill(pid_, SIGKILL);
        // Waiting for the child makes sure it has really ended, and with it the lock, before a
        // following Start() looks for another instance. It also leaves no zombie process.
        waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

class WindowSystem : public WindowFixture {};

TEST_F(WindowSystem, StartsAndStops) {
    ASSERT_EQ(Start(), 0);
    ASSERT_NE(Window(), nullptr);
    EXPECT_EQ(VoDov::GetOutputWindowHandle(), Window());
    EXPECT_EQ(VoDov::IsWindowActive(), 1);
    EXPECT_EQ(VoDov::GetWindowClosingState(), 0);
    EXPECT_EQ(VoDov::ProcessWindowMessages(), 0);
    // While the window exists its class is taken, here and for other programs.
    EXPECT_EQ(Platform::FindWindowW(TestClassName().c_str(), nullptr), Window());
    EXPECT_EQ(VoDov::StopWindowSystem(), 0);
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(Platform::FindWindowW(TestClassName().c_str(), nullptr), nullptr);
    // The request to end is part of a normal stop as well, not only of a close by the user.
    EXPECT_EQ(VoDov::IsLibraryEndRequested(), 1);
}

TEST_F(WindowSystem, SecondInstanceIsRefused) {
    {
        OtherInstance other;
        // Clears the last error first, so the code and text read below can only come from the
        // refused start.
        VoDov::SetLastErrorText(0, nullptr);
        VoDov::SetLogEnabled(1);
        ASSERT_EQ(VoDov::StartLogFile(), 0);
        EXPECT_EQ(Start(), -1);
        // The log is closed before it is read back, so that everything written during Start() is
        // in the file.
        VoDov::EndLogFile();
        std::ifstream file("Log.txt", std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The check and its verdict must stand on one line of the log, ended by CR LF. The last
        // error text checked below has the same verdict but ends in a bare line feed.
        EXPECT_NE(log.find(reinterpret_cast<const char*>(u8"ソフトの二重起動検査... 二重起動されています、ソフトを終了します\r\n")),
                  std::string::npos);
        int32_t code = 0;
        std::u16string text = VoDov::GetLastErrorText(&code);
        EXPECT_EQ(code, 0x1010002);
        EXPECT_EQ(text, u"二重起動されています、ソフトを終了します\n");
        EXPECT_EQ(VoDov::IsLibraryEndRequested(), 1);
        EXPECT_EQ(Window(), nullptr);
    }
    // Once the other program is gone the start succeeds.
    EXPECT_EQ(Start(), 0);
}

TEST_F(WindowSystem, StartLogsTheMemoryFigures) {
    VoDov::SetLogEnabled(1);
    ASSERT_EQ(VoDov::StartLogFile(), 0);
    ASSERT_EQ(Start(), 0);
    VoDov::EndLogFile();
    std::ifstream file("Log.txt", std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t memory = log.find(reinterpret_cast<const char*>(u8"メモリ総量:"));
    ASSERT_NE(memory, std::string::npos) << log;
    // The search starts at the total, so the free figure must come after it.
    EXPECT_NE(log.find(reinterpret_cast<const char*>(u8"MB  空きメモリ領域:"), memory), std::string::npos);
    // The memory figures are logged before the check for a second instance.
    EXPECT_LT(memory, log.find(reinterpret_cast<const char*>(u8"ソフトの二重起動検査")));
}

// The lock that stands for a running game lies in a folder of the user's own:
// never in a folder every user shares, where another user could take it.
TEST(InstanceLock, LivesInAFolderOfTheUsersOwn) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folders. The removal below clears what an earlier process with the same id may have left.
    const std::filesystem::path scratch = std::filesystem::temp_directory_path() / ("vodov_lock_" + std::to_string(getpid()));
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch / "home");
    std::filesystem::create_directories(scratch / "shared");
    // Permissions are set explicitly because the umask would otherwise take bits away from a newly
    // made folder.
    std::filesystem::permissions(scratch / "shared", std::filesystem::perms::all);  // like /tmp
    std::filesystem::create_directories(scratch / "runtime");
    std::filesystem::permissions(scratch / "runtime", std::filesystem::perms::owner_all);
    // The link leads to a folder that is accepted when named directly, so a refusal can only be
    // due to the link itself.
    std::filesystem::create_directory_symlink(scratch / "runtime", scratch / "link");
    // The flag keeps an unset variable apart from one set to an empty string, so that each can be
    // put back as it was.
    struct Saved {
        const char* name;
        std::string value;
        bool set;
    } saved[] = {{"XDG_RUNTIME_DIR", {}, false}, {"XDG_CACHE_HOME", {}, false}, {"HOME", {}, false},
                 {"TMPDIR", {}, false}};
    // The value is copied into a string because the pointer from getenv may no longer hold after
    // the setenv calls below.
    for (Saved& v : saved)
        if (const char* value = std::getenv(v.name)) v.value = value, v.set = true;
    const std::string home = (scratch / "home").string();
    struct Case {
        const char* what;
        const char* runtime;  // nullptr: unset
        const char* cache;
        std::string expectedFolder;
    };
    // These strings need names of their own: the cases keep bare pointers into them, which must
    // stay valid through the loop.
    const std::string runtime = (scratch / "runtime").string(), shared = (scratch / "shared").string();
    const std::string link = (scratch / "link").string();
    // A runtime folder is used as it stands, while a cache folder gets a "vodov" folder inside it.
    // The last case names the same private folder as the cache, and so expects "vodov" added to
    // it.
    const Case cases[] = {
        {"runtime folder", runtime.c_str(), nullptr, runtime},
        {"no runtime folder", nullptr, nullptr, home + "/.cache/vodov"},
        {"a runtime folder everyone may write", shared.c_str(), nullptr, home + "/.cache/vodov"},
        {"a runtime folder that is a link", link.c_str(), nullptr, home + "/.cache/vodov"},
        {"cache folder named", nullptr, runtime.c_str(), runtime + "/vodov"},
    };
    for (const Case& c : cases) {
        // Both variables are cleared on each round, so a folder named by one case does not carry
        // over into the next.
        for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) unsetenv(name);
        if (c.runtime) setenv("XDG_RUNTIME_DIR", c.runtime, 1);
        if (c.cache) setenv("XDG_CACHE_HOME", c.cache, 1);
        setenv("HOME", home.c_str(), 1);
        // TMPDIR names the folder open to everyone, so a lock path that fell back to the temporary
        // folder would fail the comparison below.
        setenv("TMPDIR", shared.c_str(), 1);
        char path[4096] = {};
        ASSERT_TRUE(Platform::GetInstanceLockPath(u"Quest", path, sizeof path)) << c.what;
        EXPECT_EQ(std::filesystem::path(path).parent_path().string(), c.expectedFolder) << c.what;
        struct stat info {};
        // lstat does not follow links, so a link in place of the folder would fail the directory
        // check below.
        ASSERT_EQ(lstat(c.expectedFolder.c_str(), &info), 0) << c.what;
        EXPECT_TRUE(S_ISDIR(info.st_mode)) << c.what;
        // The mask 077 covers the rights of group and others: mode 0700 gives 0 and passes, 0755
        // gives 055 and fails.
        EXPECT_EQ(info.st_mode & 077, 0u) << c.what;
    }
    // A cache folder whose "vodov" is a link to a shared place is not used.
    unsetenv("XDG_RUNTIME_DIR");
    setenv("XDG_CACHE_HOME", (scratch / "trap").string().c_str(), 1);
    std::filesystem::create_directories(scratch / "trap");
    std::filesystem::create_directory_symlink(scratch / "shared", scratch / "trap" / "vodov");
    char path[4096] = {};
    // HOME still names the folder that served in the earlier cases. The failure here shows that a
    // bad folder under a named cache is an error and does not lead back to HOME.
    EXPECT_FALSE(Platform::GetInstanceLockPath(u"Quest", path, sizeof path));
    for (const Saved& v : saved) {
        if (v.set) setenv(v.name, v.value.c_str(), 1);
        else unsetenv(v.name);
    }
    std::filesystem::remove_all(scratch);
}

TEST_F(WindowSystem, CaptionSetBeforeTheStartNamesTheClass) {
    VoDov::SelectCharCodeFormat(65001);
    std::u16string caption = TestClassName() + u"タイトル";
    // Spells out in UTF-8 the same caption that is built above in UTF-16. The prefix and process
    // id must match what TestClassName() gives, or the lookup at the end finds nothing.
    std::string narrow(reinterpret_cast<const char*>(u8"VoDovWindowTest"));
    narrow += std::to_string(getpid()) + reinterpret_cast<const char*>(u8"タイトル");
    ASSERT_EQ(VoDov::SetWindowCaption(narrow.c_str()), 0);
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(Platform::FindWindowW(caption.c_str(), nullptr), Window());
}

TEST_F(WindowSystem, UserCloseEndsThePump) {
    ASSERT_EQ(Start(), 0);
    Platform::PushSyntheticWindowEvent(Window(), Platform::SyntheticWindowEvent::Close);
    EXPECT_EQ(VoDov::ProcessWindowMessages(), -1);
    EXPECT_EQ(VoDov::GetWindowClosingState(), 4);
    EXPECT_EQ(Platform::IsWindow(Window()), Platform::FALSE);
    // The window is already gone here, so the pump has to report the end without any new event.
    EXPECT_EQ(VoDov::ProcessWindowMessages(), -1);
    EXPECT_EQ(VoDov::IsLibraryEndRequested(), 1);
}

TEST_F(WindowSystem, DesktopQuitClosesTheWindow) {
    ASSERT_EQ(Start(), 0);
    Platform::PushSyntheticWindowEvent(Window(), Platform::SyntheticWindowEvent::Quit);
    EXPECT_EQ(VoDov::ProcessWindowMessages(), -1);
}

TEST_F(WindowSystem, QuitMessageEndsEveryLaterPass) {
    ASSERT_EQ(Start(), 0);
    Platform::PostQuitMessage(0);
    EXPECT_EQ(VoDov::ProcessWindowMessages(), -1);
    // Only one quit message was posted, so this second -1 shows that the end is remembered after
    // the message has been taken.
    EXPECT_EQ(VoDov::ProcessWindowMessages(), -1);
}

// Marking the message as handled makes the hook's return value the result of the window procedure
// and stops the close. The 77 is there only to be recognised by the test; for other messages the
// hook returns 0 without the mark.
intptr_t KeepOpenHook(VoDov::WindowHandle, uint32_t message, uintptr_t, intptr_t) {
    if (message != Platform::WM_CLOSE) return 0;
    VoDov::SetHookMessageHandled(1);
    return 77;
}

TEST_F(WindowSystem, HookThatHandlesCloseKeepsTheWindow) {
    ASSERT_EQ(Start(), 0);
    VoDov::SetUserWindowProcHook(KeepOpenHook);
    EXPECT_EQ(VoDov::MainWindowProc(Window(), Platform::WM_CLOSE, 0, 0), 77);
    Platform::PushSyntheticWindowEvent(Window(), Platform::SyntheticWindowEvent::Close);
    EXPECT_EQ(VoDov::ProcessWindowMessages(), 0);
    EXPECT_EQ(Platform::IsWindow(Window()), Platform::TRUE);
    EXPECT_EQ(VoDov::GetWindowClosingState(), 0);
}

// Both start at -1, a value the test never expects from IsWindowActive(), so a hook that did not
// run cannot pass for a real reading.
int activeAfterQueueing = -1;
int activeAfterOverflow = -1;

// Inside a pass, activation changes are queued up to 512; more are handled at once.
intptr_t FloodActivationHook(VoDov::WindowHandle, uint32_t message, uintptr_t, intptr_t) {
    if (message != Platform::WM_USER + 1) return 0;
    // The 512 changes to inactive fill the queue while the window still reads as active. The 513th
    // finds no room and is handled on the spot, so the second reading is 0.
    for (int i = 0; i < 512; ++i) VoDov::QueueWindowActivation(0, 0, 0, 0);
    activeAfterQueueing = VoDov::IsWindowActive();
    VoDov::QueueWindowActivation(0, 0, 0, 0);
    activeAfterOverflow = VoDov::IsWindowActive();
    VoDov::SetHookMessageHandled(1);
    return 0;
}

TEST_F(WindowSystem, ActivationChangesInAPassAreQueuedUpTo512) {
    ASSERT_EQ(Start(), 0);
    // Outside a pass a change is handled at once.
    VoDov::QueueWindowActivation(0, 0, 0, 0);
    EXPECT_EQ(VoDov::IsWindowActive(), 0);
    // Makes the window active again, so that the pass below starts from 1 and the hook's first
    // reading can tell queued from handled.
    VoDov::QueueWindowActivation(1, 0, 0, 0);
    EXPECT_EQ(VoDov::IsWindowActive(), 1);

    VoDov::SetUserWindowProcHook(FloodActivationHook);
    Platform::PostMessageW(Window(), Platform::WM_USER + 1, 0, 0);
    EXPECT_EQ(VoDov::ProcessWindowMessages(), 0);
    EXPECT_EQ(activeAfterQueueing, 1);
    EXPECT_EQ(activeAfterOverflow, 0);
    EXPECT_EQ(VoDov::IsWindowActive(), 0);
}

// A hook handling one message sets a draw setting; the next message comes
// after the hook returns, and gives the window its focus back.
std::string settingOrder;
// The brackets show what runs during SetDrawBlendState. Had that call pumped messages, the second
// message would have been handled inside it and the order would read "[2]" in place of "[]2".
intptr_t SettingInsideThePumpHook(VoDov::WindowHandle window, uint32_t message, uintptr_t, intptr_t) {
    if (message == Platform::WM_USER + 1) {
        settingOrder += "[";
        VoDov::SetDrawBlendState(1, 100);
        settingOrder += "]";
    } else if (message == Platform::WM_USER + 2) {
        settingOrder += "2";
        Platform::PushSyntheticWindowEvent(window, Platform::SyntheticWindowEvent::FocusGained);
    }
    return 0;
}

// While the window layer handles its messages, a draw setting made there
// does not wait for the window's focus: it pumps no message of its own.
TEST_F(WindowSystem, SettingsMadeInsideThePumpDoNotWaitForTheWindow) {
    ASSERT_EQ(Start(), 0);
    Platform::PushSyntheticWindowEvent(Window(), Platform::SyntheticWindowEvent::FocusLost);
    EXPECT_EQ(VoDov::ProcessWindowMessages(), 0);
    // The test means something only if the window is in the state that makes callers wait, so this
    // is asserted before the hook goes in.
    ASSERT_EQ(VoDov::ShouldWaitForActivation(), 1);
    settingOrder.clear();
    VoDov::SetUserWindowProcHook(SettingInsideThePumpHook);
    Platform::PostMessageW(Window(), Platform::WM_USER + 1, 0, 0);
    Platform::PostMessageW(Window(), Platform::WM_USER + 2, 0, 0);
    // The window is inactive when this pass begins. The focus event pushed by the hook on the
    // second message is what brings it back.
    EXPECT_EQ(VoDov::ProcessWindowMessages(), 0);
    EXPECT_EQ(settingOrder, "[]2");
    EXPECT_EQ(VoDov::GraphicsDrawState.blendMode, 1);
    // The draw state is global, so the blend mode is put back to 0 for whatever runs next.
    VoDov::SetDrawBlendState(0, 0);
}

TEST_F(WindowSystem, FocusLossHoldsThePumpUntilFocusReturns) {
    ASSERT_EQ(Start(), 0);
    Platform::PushSyntheticWindowEvent(Window(), Platform::SyntheticWindowEvent::FocusLost);
    // The pass that takes in the focus loss still returns; it is the next one, below, that is
    // held.
    EXPECT_EQ(VoDov::ProcessWindowMessages(), 0);
    EXPECT_EQ(VoDov::IsWindowActive(), 0);
    EXPECT_EQ(VoDov::ShouldWaitForActivation(), 1);

    // The handle is fetched here and captured by value, so the thread does not use the fixture.
    Platform::HWND window = Window();
    std::thread focus([window] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        Platform::PushSyntheticWindowEvent(window, Platform::SyntheticWindowEvent::FocusGained);
    });
    auto start = Clock::now();
    EXPECT_EQ(VoDov::ProcessWindowMessages(), 0);
    // The bound is a little under the 150 ms sleep because the thread starts before the clock is
    // read, so part of its sleep may already be over.
    EXPECT_GE(MillisecondsSince(start), 140);
    focus.join();
    EXPECT_EQ(VoDov::IsWindowActive(), 1);
    EXPECT_EQ(VoDov::ShouldWaitForActivation(), 0);
}

TEST_F(WindowSystem, MinimisingHoldsThePumpUntilRestored) {
    ASSERT_EQ(Start(), 0);
    Platform::PushSyntheticWindowEvent(Window(), Platform::SyntheticWindowEvent::Minimised);
    EXPECT_EQ(VoDov::ProcessWindowMessages(), 0);
    EXPECT_EQ(VoDov::IsWindowActive(), 0);
    Platform::HWND window = Window();
    std::thread restore([window] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Platform::PushSyntheticWindowEvent(window, Platform::SyntheticWindowEvent::Restored);
        Platform::PushSyntheticWindowEvent(window, Platform::SyntheticWindowEvent::FocusGained);
    });
    auto start = Clock::now();
    // Waits directly here instead of through a pump pass. It must handle the events from the other
    // thread itself, since nothing else pumps messages meanwhile.
    VoDov::WaitUntilWindowActive();
    EXPECT_GE(MillisecondsSince(start), 90);
    restore.join();
    EXPECT_EQ(VoDov::IsWindowActive(), 1);
}

TEST_F(WindowSystem, RunWhileInactiveNeverHoldsThePump) {
    VoDov::SetRunWhileInactive(1);
    ASSERT_EQ(Start(), 0);
    Platform::PushSyntheticWindowEvent(Window(), Platform::SyntheticWindowEvent::FocusLost);
    auto start = Clock::now();
    // No focus event is ever pushed in this test, so a pass that waited for focus would not
    // return. Five passes within 100 ms show that none was held.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(VoDov::ProcessWindowMessages(), 0);
    EXPECT_LT(MillisecondsSince(start), 100);
    EXPECT_EQ(VoDov::IsWindowActive(), 0);
    EXPECT_EQ(VoDov::ShouldWaitForActivation(), 0);
}

TEST_F(WindowSystem, OtherThreadsAndShutDownAreNotHeldByAnInactiveWindow) {
    ASSERT_EQ(Start(), 0);
    Platform::PushSyntheticWindowEvent(Window(), Platform::SyntheticWindowEvent::FocusLost);
    EXPECT_EQ(VoDov::ProcessWindowMessages(), 0);
    ASSERT_EQ(VoDov::IsWindowActive(), 0);

    auto start = Clock::now();
    // Starts at 1 so that the 0 expected below must have come from the call. The join before the
    // check also makes the thread's write visible here.
    int result = 1;
    std::thread other([&result] { result = VoDov::PumpMessages(); });
    other.join();
    EXPECT_EQ(result, 0);
    EXPECT_LT(MillisecondsSince(start), 200);

    // During shut-down at most ten sleeping iterations.
    VoDov::SetWindowClosingState(1);
    // The window is still inactive and no focus event is coming, so only the closing state lets
    // this call return.
    start = Clock::now();
    EXPECT_EQ(VoDov::PumpMessages(), 0);
    EXPECT_LT(MillisecondsSince(start), 1000);
    // The closing state was set by hand with no close under way, so it is put back before the test
    // ends.
    VoDov::SetWindowClosingState(0);
}

TEST_F(WindowSystem, TypedTextArrivesAsUtf16Units) {
    ASSERT_EQ(Start(), 0);
    ReadAllChars();
    // Text input runs only while something takes it: the use-IME setting here.
    VoDov::SetImeEnabled(1);
    // Three characters make four units: U+1D11E does not fit in one UTF-16 unit and arrives as the
    // pair D834 DD1E.
    Platform::PushSyntheticTextInput(Window(), reinterpret_cast<const char*>(u8"aé\U0001D11E"));
    Platform::PushSyntheticKeyDown(Window(), "Return", false);
    Platform::PushSyntheticKeyDown(Window(), "C", true);
    Platform::PushSyntheticKeyDown(Window(), "Delete", false);
    Platform::PushSyntheticKeyDown(Window(), "Left", false);
    EXPECT_EQ(VoDov::ProcessWindowMessages(), 0);
    // After the text come the keys in the order pressed: Return as 0x0D, C with its flag set as
    // the control code 0x03, Delete as 0x10 and Left as 0x1D.
    EXPECT_EQ(ReadAllChars(), std::u16string(u"a\u00E9\xD834\xDD1E\r\x03\x10\x1D"));
    VoDov::SetImeEnabled(0);
}

// A clock that moves only when told to.
class StillClock : public Platform::ClockSource {
public:
    int64_t Now100ns() override { return now; }
    // Sleeping moves the clock on and takes no real time. Time is counted in units of 100 ns, so
    // one millisecond is 10000 units.
    void Sleep(Platform::DWORD milliseconds) override { now += int64_t{milliseconds} * 10000; }
    int64_t now = int64_t{1} << 36;
};

TEST_F(WindowSystem, CharacterMessagesFollowTheFilter) {
    ASSERT_EQ(Start(), 0);
    ReadAllChars();
    StillClock clock;
    // The clock lives on this test's stack, so the source must be set back to null, as it is after
    // the loop, before the function returns.
    Platform::SetClockSource(&clock);
    // Line feed becomes carriage return, control codes outside the list go,
    // and a character repeated less than 40 ms after the one queued before
    // it is dropped: (character, milliseconds since the one before).
    const std::pair<uintptr_t, int> messages[] = {
        {10, 0},  {2, 50},  {'x', 50}, {'x', 39}, {'x', 1},  {'x', 20}, {'y', 1},
        {'x', 1}, {27, 50}, {27, 39},  {10, 50},  {13, 10},  {'z', 0},  {'z', 100},
    };
    for (const auto& [ch, milliseconds] : messages) {
        clock.now += int64_t{milliseconds} * 10000;
        // Calling the window procedure directly has each character filtered at exactly the time
        // just set, with no queue in between.
        VoDov::MainWindowProc(Window(), Platform::WM_CHAR, ch, 1);
    }
    Platform::SetClockSource(nullptr);
    // The second 'x' comes 39 ms after the first and goes; the third comes
    // 40 ms after the first (a dropped one does not count) and stays; a
    // different character in between lets the next 'x' through; a line feed
    // queued as carriage return stops a carriage return 10 ms later.
    EXPECT_EQ(ReadAllChars(), std::u16string(u"\rxxyx\x1B\rzz"));
}

TEST_F(WindowSystem, WheelTotalsRestartOnADirectionChange) {
    ASSERT_EQ(Start(), 0);
    VoDov::MouseWheelTotal = 0;
    VoDov::MouseHWheelTotal = 0;
    Platform::PushSyntheticMouseWheel(Window(), 0, 1);
    Platform::PushSyntheticMouseWheel(Window(), 0, 2);
    Platform::PushSyntheticMouseWheel(Window(), 1, 0);
    EXPECT_EQ(VoDov::ProcessWindowMessages(), 0);
    // The notches add up while the direction stays the same: 1 + 2 = 3, at 120 each, gives 360.
    // The horizontal wheel keeps its own total.
    EXPECT_EQ(VoDov::MouseWheelTotal, 360);
    EXPECT_EQ(VoDov::MouseHWheelTotal, 120);
    Platform::PushSyntheticMouseWheel(Window(), 0, -1);
    EXPECT_EQ(VoDov::ProcessWindowMessages(), 0);
    // Had the total run on it would be 360 - 120 = 240. The change of direction drops the old
    // total and counts from zero.
    EXPECT_EQ(VoDov::MouseWheelTotal, -120);
}

TEST_F(WindowSystem, MouseButtonsSixToEightReadAsTheHighBits) {
    ASSERT_EQ(Start(), 0);
    for (int button : {6, 7, 8}) Platform::PushSyntheticMouseButton(Window(), button, true);
    EXPECT_EQ(VoDov::ProcessWindowMessages(), 0);
    // Button n reads as bit n - 1, so buttons 6, 7 and 8 are 0x20, 0x40 and 0x80, together 0xE0.
    EXPECT_EQ(Platform::ReadMouseButtons() & 0xE0u, 0xE0u);
    Platform::PushSyntheticMouseButton(Window(), 7, false);
    Platform::PushSyntheticMouseButton(Window(), 9, true);  // beyond eight: nothing
    EXPECT_EQ(VoDov::ProcessWindowMessages(), 0);
    // This mask keeps every bit above the lowest five, so a ninth button would show up as well.
    // Releasing button 7 takes 0x40 from 0xE0 and leaves 0xA0.
    EXPECT_EQ(Platform::ReadMouseButtons() & ~0x1Fu, 0xA0u);
    for (int button : {6, 8}) Platform::PushSyntheticMouseButton(Window(), button, false);
    EXPECT_EQ(VoDov::ProcessWindowMessages(), 0);
    EXPECT_EQ(Platform::ReadMouseButtons() & ~0x1Fu, 0u);
}

std::vector<Platform::TOUCHINPUT> touchSeen;

intptr_t TouchHook(VoDov::WindowHandle, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message != Platform::WM_TOUCH) return 0;
    // The low word of wParam is the number of touches and lParam is the handle to their data, so
    // the buffer is sized before the call. The last set seen is replaced only when the call
    // succeeds.
    std::vector<Platform::TOUCHINPUT> inputs(Platform::LoWord(wParam));
    if (Platform::GetTouchInputInfo(reinterpret_cast<Platform::HTOUCHINPUT>(lParam), inputs.size(), inputs.data(),
                                    sizeof(Platform::TOUCHINPUT)))
        touchSeen = inputs;
    return 0;
}

TEST_F(WindowSystem, FingersArriveAsTouchSetsInScreenHundredths) {
    ASSERT_EQ(Start(), 0);
    VoDov::SetUserWindowProcHook(TouchHook);
    // The 640 x 480 client area lies at (640, 300) on the 1920 x 1080 display.
    Platform::PushSyntheticFinger(Window(), 0, 7, 0.5f, 0.25f);
    EXPECT_EQ(VoDov::ProcessWindowMessages(), 0);
    ASSERT_EQ(touchSeen.size(), 1u);
    // Half of 640 plus the left edge at 640 is 960, and a quarter of 480 plus the top edge at 300
    // is 420. In hundredths of a pixel these are 96000 and 42000.
    EXPECT_EQ(touchSeen[0].x, 96000);
    EXPECT_EQ(touchSeen[0].y, 42000);
    EXPECT_EQ(touchSeen[0].dwID, 7u);
    EXPECT_NE(touchSeen[0].dwFlags & Platform::TOUCHEVENTF_DOWN, 0u);
    Platform::PushSyntheticFinger(Window(), 0, 8, 0.0f, 0.0f);
    Platform::PushSyntheticFinger(Window(), 2, 7, 0.5f, 0.25f);
    EXPECT_EQ(VoDov::ProcessWindowMessages(), 0);
    // The last set of the pass holds both fingers. The lifted finger 7 is still listed, marked as
    // up, and comes after finger 8 although it touched first.
    ASSERT_EQ(touchSeen.size(), 2u);
    EXPECT_EQ(touchSeen[0].dwID, 8u);
    EXPECT_EQ(touchSeen[1].dwID, 7u);
    EXPECT_NE(touchSeen[1].dwFlags & Platform::TOUCHEVENTF_UP, 0u);
}

TEST_F(WindowSystem, WaitForAnyKeyEndsWhenTheWindowCloses) {
    ASSERT_EQ(Start(), 0);
    Platform::PushSyntheticWindowEvent(Window(), Platform::SyntheticWindowEvent::Close);
    // No key is ever pressed, so only the close can end this wait.
    EXPECT_EQ(VoDov::WaitForAnyKey(), 0);
}

TEST_F(WindowSystem, ScreenSaverCommandsAreRefused) {
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(VoDov::MainWindowProc(Window(), Platform::WM_SYSCOMMAND, Platform::SC_SCREENSAVE, 0), 1);
    // The system uses the low four bits of a system command for itself, so the command must still
    // be recognised with 2 mixed into it.
    EXPECT_EQ(VoDov::MainWindowProc(Window(), Platform::WM_SYSCOMMAND, Platform::SC_MONITORPOWER | 2, 0), 1);
}

}  // namespace

namespace {

TEST(MessageBox, FallsBackToStderrWithoutADisplayAndTakesATestHandler) {
    EXPECT_EQ(Platform::MessageBoxW(nullptr, u"本文", u"題名", Platform::MB_OKCANCEL), Platform::IDOK);
    // The handler gives a different answer from the fallback's IDOK, so the second result can only
    // be the handler's.
    Platform::SetMessageBoxHandler([](const char16_t*, const char16_t*, Platform::UINT) { return Platform::IDCANCEL; });
    EXPECT_EQ(Platform::MessageBoxW(nullptr, u"本文", u"題名", Platform::MB_OKCANCEL), Platform::IDCANCEL);
    // The handler outlasts the test unless removed, and later message boxes would get its answer.
    Platform::SetMessageBoxHandler(nullptr);
}

}  // namespace
