/*
 * Runs real downloads against local test servers and checks what they leave behind: state, HTTP
 * status, string variable, files and error text. StartDownload fills the global CurrentDownload, a
 * worker transfers the bytes, and PollDownload on the test's thread finishes the download. Most
 * checks therefore follow StartDownload and RunToEnd, in that order. The fixture resets the shared
 * globals and gives each test its own game folder, because one download slot serves them all.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Support.h"
#include "TestServer.h"
#include "TestTls.h"
#include "Source/Platform/Net.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameFiles.h"
#include "game/base/GameIni.h"
#include "game/base/ShellState.h"
#include "game/interpreter/Download.h"
#include "game/interpreter/Game_Variables.h"
#include "game/interpreter/SystemValues.h"

namespace {

using Clock = std::chrono::steady_clock;

// Holds the scratch folders and the globals that the download code reads. Each test begins with an
// empty game folder and direct connections.
class Download : public ::testing::Test {
protected:
    void SetUp() override {
        // The game folder sits one level inside the scratch folder, so archives and certificates
        // can lie beside it without showing up in Tree().
        outer = MakeScratchFolder("dl_");
        GameFolder = outer + "game/";
        ASSERT_EQ(::mkdir(GameFolder.c_str(), 0777), 0);
        SetGameFolderRoot(GameFolder);
        GameVariables = std::make_unique<Game_Variables>();
        // Five slots give the valid indexes 0 to 4; the tests write to 1 and 2.
        GameVariables->stringVariables.assign(5, "");
        LastErrorText.clear();
        // "NO" keeps an http_proxy variable of the host from diverting requests meant for the
        // local servers.
        ProxyText = "NO";
        ProxyPortText.clear();
        TestPlayFlag = false;
        DataCharacterSet = 1;
        MessageLanguage = 0;
    }
    void TearDown() override {
        // Must come first: a failed assertion can leave a download running, and it must end before
        // its variables and folder go away.
        AbortDownload();
        GameVariables.reset();
        GameFolder.clear();
        RemoveTree(outer);
    }

    // Polls as the frame does until the download has been finished.
    void RunToEnd() {
        // The limit turns a download that hangs into a test failure instead of an endless loop.
        const auto limit = Clock::now() + std::chrono::seconds(20);
        // The worker's end alone does not clear the running flag; a poll has to pick it up, hence
        // the poll in every turn.
        while (CurrentDownload.running && Clock::now() < limit) {
            PollDownload();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A fatal assertion leaves just this helper, so the calling test still goes on to its own
        // checks.
        ASSERT_FALSE(CurrentDownload.running);
    }

    // Takes the plain index: a request with variable id 3000001 is read back as Text(1), and
    // 3000002 as Text(2).
    std::string Text(int n) { return GameVariables->stringVariables[static_cast<size_t>(n)]; }
    // Paths are relative to the game folder, and folders end in a slash, as in "Data/maps/".
    std::vector<std::string> Tree() { return ListTree(GameFolder); }

    // The tests that look just at files leave the variable at 0. The zip test passes -5 here to
    // have the reply unpacked.
    DownloadRequest Get(const std::string& url, const std::string& target, int32_t variable = 0) {
        DownloadRequest r;
        r.url = url;
        r.target = target;
        r.variableId = variable;
        return r;
    }

    // Parent of GameFolder; removing it in TearDown takes the game folder along.
    std::string outer;
};

// One server reply and the traces it must leave. The null pointers mean "nothing written", which
// differs from an empty string: the empty reply still creates a file of 0 bytes.
struct ReplyCase {
    const char* label;
    std::string reply;  // raw bytes the server sends
    int32_t state;      // state after the end
    int32_t httpStatus;
    const char* variableText;  // nullptr: variable untouched
    const char* fileBytes;     // nullptr: no file
    size_t fileSize;
    bool errorShown;
};

// Covers the ways a reply can end: complete, refused by status, cut short or unreadable. A failed
// download must leave neither its target nor a temporary file, and must not touch the variable.
TEST_F(Download, RepliesEndAsTheyShould) {
    // The zero byte row shows the two outputs differ: the variable stops at "ab", while the file
    // keeps all 5 bytes. The broken off row announces 10 bytes and sends 5 before closing.
    const std::vector<ReplyCase> cases = {
        {"plain", HttpReply(200, "hello"), 1, 200, "hello", "hello", 5, false},
        {"zero byte", HttpReply(200, std::string("ab\0cd", 5)), 1, 200, "ab", "ab\0cd", 5, false},
        {"empty", HttpReply(200, ""), 1, 200, "", "", 0, false},
        {"not found", HttpReply(404, "gone"), -1, 404, nullptr, nullptr, 0, false},
        {"chunked",
         "HTTP/1.1 200 OK\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", 1,
         200, "abcde", "abcde", 5, false},
        {"no length, closed", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil close", 1, 200, "until close",
         "until close", 11, false},
        {"broken off", HttpReply(200, "12345", "Content-Length: 10\r\n"), -1, 200, nullptr, nullptr, 0, true},
        {"negative length", HttpReply(200, "abc", "Content-Length: -5\r\n"), -1, 200, nullptr, nullptr, 0, false},
        {"huge length", HttpReply(200, "abc", "Content-Length: 100000001\r\n"), -1, 200, nullptr, nullptr, 0, true},
        {"not http", "garbage\r\n\r\n", -1, -1, nullptr, nullptr, 0, false},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own server. The handler refers to c, which outlives the server within
        // the loop body.
        TestServer server([&](const std::string&) { return ServerReply{c.reply}; });
        LastErrorText.clear();
        // A marker value, so that a failed download which clears the variable is told apart from
        // one that leaves it alone.
        GameVariables->stringVariables[1] = "untouched";
        ASSERT_TRUE(StartDownload(Get(server.Url("/dir/file.dat"), "out.dat", 3000001), nullptr));
        RunToEnd();
        EXPECT_EQ(CurrentDownload.state, c.state);
        // The row's 200 is not compared for a negative length; its state, files and error text
        // still are.
        if (c.label != std::string("negative length")) {
            EXPECT_EQ(CurrentDownload.httpStatus, c.httpStatus);
        }
        EXPECT_EQ(Text(1), c.variableText != nullptr ? c.variableText : "untouched");
        if (c.fileBytes != nullptr) {
            EXPECT_EQ(Tree(), (std::vector<std::string>{"out.dat"}));
            // The size is passed explicitly because building the string from the pointer alone
            // would stop at the zero byte.
            EXPECT_EQ(ReadWholeFile(GameFolder + "out.dat"), std::string(c.fileBytes, c.fileSize));
        } else {
            // Only the error log may be there; no temporary file stays.
            for (const std::string& name : Tree()) EXPECT_EQ(name, "Game_ErrorLog.txt");
        }
        EXPECT_EQ(!LastErrorText.empty(), c.errorShown) << LastErrorText;
        if (c.errorShown) {
            // Both rows that show an error, the broken off and the huge length, must report the
            // transfer as interrupted midway.
            EXPECT_NE(LastErrorText.find("途中中断"), std::string::npos) << LastErrorText;
        }
        // Clears the case's files, since the next one compares the whole tree and would trip over
        // an old out.dat.
        RemoveTree(GameFolder + "out.dat");
        RemoveTree(GameFolder + "Game_ErrorLog.txt");
    }
}

TEST_F(Download, TextConvertsFromTheDataCodePage) {
    // The four bytes are two Shift_JIS characters, 82 A0 for あ and 8A BF for 漢; the variable must
    // hold them as UTF-8.
    TestServer server([](const std::string&) { return ServerReply{HttpReply(200, "\x82\xa0\x8a\xbf")}; });
    DownloadRequest r = Get(server.Url("/t.txt"), "", 3000002);
    r.convert = true;
    r.noFile = true;
    ASSERT_TRUE(StartDownload(r, nullptr));
    RunToEnd();
    EXPECT_EQ(CurrentDownload.state, 1);
    EXPECT_EQ(Text(2), "あ漢");
    EXPECT_TRUE(Tree().empty());  // no file, no temporary file
}

// An empty target takes the name from the URL without its query, so "/a/b.txt?x=1&y=2" gives
// b.txt, and a bare "/" gives index.htm. A target ending in a slash gets the URL's name appended.
// Backslashes and doubled slashes become single slashes, and needed folders are created.
TEST_F(Download, TargetsAndFileNames) {
    TestServer server([](const std::string&) { return ServerReply{HttpReply(200, "data")}; });
    struct Case {
        std::string path, target, expected;
    };
    const std::vector<Case> cases = {
        {"/", "", "index.htm"},
        {"/a/b.txt?x=1&y=2", "", "b.txt"},
        {"/f.dat", "sub1/sub2/f.dat", "sub1/sub2/f.dat"},
        {"/name.bin", "into/", "into/name.bin"},
        {"/name.bin", "Into\\Deep//x.bin", "Into/Deep/x.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " -> " + c.target);
        ASSERT_TRUE(StartDownload(Get(server.Url(c.path), c.target), nullptr));
        RunToEnd();
        EXPECT_EQ(CurrentDownload.state, 1);
        EXPECT_EQ(ReadWholeFile(GameFolder + c.expected), "data");
        // Removes the created subfolders too, so each case has to create its own path again.
        RemoveTree(GameFolder);
        ::mkdir(GameFolder.c_str(), 0777);
    }
    // Heads holds the request heads the server received; the first is enough to check the
    // program's User-Agent.
    const auto heads = server.Heads();
    ASSERT_FALSE(heads.empty());
    EXPECT_NE(heads[0].find("User-Agent: YELT RPG EDITOR"), std::string::npos);
}

// A refused request still makes StartDownload return true, so the return value does not tell
// whether a transfer began. The running flag and the token do.
TEST_F(Download, RefusedRequestsNeverStart) {
    TestServer server([](const std::string&) { return ServerReply{HttpReply(200, "data")}; });
    struct Case {
        std::string url, target;
        const char* message;  // what test play shows, nullptr: nothing
    };
    // The first four rows have targets that climb out of the folder, are absolute or contain a dot
    // segment. The others have URLs whose last part cannot serve as a file name: missing, "..",
    // with a colon or a tab, or 250 characters long.
    const std::vector<Case> cases = {
        {server.Url("/f"), "../up.dat", "ﾃｽﾄ専用ｴﾗｰ"},
        {server.Url("/f"), "C:/x.dat", "ﾃｽﾄ専用ｴﾗｰ"},
        {server.Url("/f"), "/abs/x.dat", "ﾃｽﾄ専用ｴﾗｰ"},
        {server.Url("/f"), "a/./b", "ﾃｽﾄ専用ｴﾗｰ"},
        {"h", "", "URLにファイル名が指定されていません"},
        {server.Url("/.."), "", "URLにファイル名が指定されていません"},
        {server.Url("/a:b"), "", "URLにファイル名が指定されていません"},
        {server.Url("/a\tb"), "", "URLにファイル名が指定されていません"},
        {server.Url("/" + std::string(250, 'n')), "", "URLにファイル名が指定されていません"},
    };
    for (bool testPlay : {false, true}) {
        TestPlayFlag = testPlay;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.url + " -> " + c.target);
            LastErrorText.clear();
            int32_t token = 0;
            EXPECT_TRUE(StartDownload(Get(c.url, c.target), &token));
            EXPECT_FALSE(IsDownloadRunning(token));
            EXPECT_FALSE(CurrentDownload.running);
            // Messages beginning with "URL" appear in both modes, the target errors in test play
            // alone. So "../up.dat" must leave the error text empty in the first round and fill it
            // in the second.
            const bool shown = testPlay || std::string(c.message).rfind("URL", 0) == 0;
            if (shown) {
                EXPECT_NE(LastErrorText.find(c.message), std::string::npos) << LastErrorText;
            } else {
                EXPECT_TRUE(LastErrorText.empty()) << LastErrorText;
            }
        }
    }
    // Refusal has to happen before any connection: over both rounds the server must not have seen
    // a single request.
    EXPECT_TRUE(server.Heads().empty());
    for (const std::string& name : Tree()) EXPECT_EQ(name, "Game_ErrorLog.txt");
}

TEST_F(Download, SlowReplyAbortsAtOnceAndWaitTokenFollowsTheDownload) {
    // The true flag keeps the connection open after the 10 bytes of "first part", so the transfer
    // hangs with 990 bytes still due.
    TestServer server([](const std::string&) {
        return ServerReply{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nfirst part", true};
    });
    int32_t token = 0;
    ASSERT_TRUE(StartDownload(Get(server.Url("/slow.bin"), "slow.bin"), &token));
    // A real token differs from 0, the value for no download, and matches its own download alone:
    // token + 1 counts as not running.
    EXPECT_NE(token, 0);
    EXPECT_TRUE(IsDownloadRunning(token));
    EXPECT_FALSE(IsDownloadRunning(token + 1));
    // A second start while one runs is refused and changes nothing.
    EXPECT_FALSE(StartDownload(Get(server.Url("/other"), "other"), nullptr));
    const auto limit = Clock::now() + std::chrono::seconds(10);
    // Polling is what brings the count up to date. The loop stops at 10 bytes, all the server
    // sends, or at the time limit.
    while (CurrentDownload.bytesReceived < 10 && Clock::now() < limit) {
        PollDownload();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // What the system values read: received, announced, state.
    EXPECT_EQ(ReadSystemValue(nullptr, 43), 10);
    EXPECT_EQ(ReadSystemValue(nullptr, 44), 1000);
    EXPECT_EQ(ReadSystemValue(nullptr, 48), 0);
    EXPECT_EQ(ReadSystemValue(nullptr, 51), 200);
    // Bytes collect under the target's name plus "_tmp", so an unfinished download does not appear
    // as slow.bin.
    EXPECT_TRUE(Tree() == std::vector<std::string>{"slow.bin_tmp"});
    // Writing -1 to the state aborts.
    const auto before = Clock::now();
    WriteSystemValue(nullptr, 48, -1, true);
    // The stalled connection must not delay the abort: it has to return within a second although
    // the server still holds the line.
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(1000));
    EXPECT_EQ(ReadSystemValue(nullptr, 48), -1);
    EXPECT_FALSE(IsDownloadRunning(token));
    // The abort deletes the temporary file as well.
    EXPECT_TRUE(Tree().empty());
}

// The wait for the worker: at once with no download, until the transfer's
// end (which the poll then finishes), and no longer than asked while a reply
// stalls; the next download after each runs on as the first did.
TEST_F(Download, WaitingForTheWorkerEndsWithTheTransferOrTheTime) {
    const auto idle = Clock::now();
    WaitForDownloadWorker(5000);
    EXPECT_LT(Clock::now() - idle, std::chrono::milliseconds(1000));
    TestServer server([](const std::string& head) {
        // One server plays both parts: paths with "/slow" announce 100 bytes, send 4 and stall,
        // others get the complete reply.
        const bool slow = head.find("/slow") != std::string::npos;
        return ServerReply{slow ? "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsome" : HttpReply(200, "done"), slow};
    });
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(StartDownload(Get(server.Url("/a.txt"), "a.txt", 3000001), nullptr));
        // The 20000 ms is an upper bound; the wait returns as soon as the short transfer ends.
        WaitForDownloadWorker(20000);
        EXPECT_TRUE(CurrentDownload.running);  // until the poll finishes it
        PollDownload();
        EXPECT_FALSE(CurrentDownload.running);
        EXPECT_EQ(Text(1), "done");
        // Emptied so that the "done" of the second round cannot be left over from the first.
        GameVariables->stringVariables[1].clear();

        ASSERT_TRUE(StartDownload(Get(server.Url("/slow.txt"), "slow.txt"), nullptr));
        const auto before = Clock::now();
        WaitForDownloadWorker(100);
        const auto waited = Clock::now() - before;
        // The lower bound lies 10 ms under the requested 100 to allow for timer granularity; the
        // upper one leaves room for a busy machine.
        EXPECT_GE(waited, std::chrono::milliseconds(90));
        EXPECT_LT(waited, std::chrono::milliseconds(5000));
        // A poll in mid-transfer must not finish the download, so the explicit abort is what frees
        // the slot.
        PollDownload();
        EXPECT_TRUE(CurrentDownload.running);
        AbortDownload();
        EXPECT_FALSE(CurrentDownload.running);
        EXPECT_EQ(Tree(), (std::vector<std::string>{"a.txt"}));
        RemoveTree(GameFolder + "a.txt");
    }
}

// A server that accepts and then says nothing, before or after its reply
// begins, ends the download with its error once the transfer has stalled,
// and the download slot is free again.
TEST_F(Download, AStalledServerEndsTheDownload) {
    // Shortens the stall window to one second so that both cases end quickly.
    Platform::SetHttpStallSeconds(1);
    // The phase decides the outcome: without a response head the status stays -1 and no error is
    // shown, while a stall after the head keeps status 200 and reports an error.
    const struct {
        const char* label;
        ServerReply reply;
        int32_t httpStatus;
        bool errorShown;
    } cases[] = {
        {"silent", {"", true}, -1, false},
        {"silent after the head", {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nf", true}, 200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TestServer server([&](const std::string&) { return c.reply; });
        LastErrorText.clear();
        ASSERT_TRUE(StartDownload(Get(server.Url("/stall.bin"), "stall.bin"), nullptr));
        // Well before the test server gives up on its own (after 10 s).
        const auto start = Clock::now();
        RunToEnd();
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(6));
        EXPECT_EQ(CurrentDownload.state, -1);
        EXPECT_EQ(CurrentDownload.httpStatus, c.httpStatus);
        EXPECT_EQ(!LastErrorText.empty(), c.errorShown) << LastErrorText;
        for (const std::string& name : Tree()) EXPECT_EQ(name, "Game_ErrorLog.txt");
        RemoveTree(GameFolder + "Game_ErrorLog.txt");
    }
    // A normal download straight after the stalls proves that the slot was released.
    TestServer server([](const std::string&) { return ServerReply{HttpReply(200, "next")}; });
    ASSERT_TRUE(StartDownload(Get(server.Url("/next.txt"), "next.txt"), nullptr));
    RunToEnd();
    EXPECT_EQ(CurrentDownload.state, 1);
    // The setting outlives the test, so the one-second window must not stay in force for later
    // ones.
    Platform::SetHttpStallSeconds(0);
}

// A sender that trickles (a byte every 200 ms: never a stall) still ends
// the download with its error once the first stall window has passed, far
// below the average a transfer must keep; the slot is free again.
TEST_F(Download, ATricklingServerEndsTheDownload) {
    // Forty bytes at 200 ms each take about 8 seconds. Without a check on the average rate the
    // download would complete inside RunToEnd's 20 seconds and end with state 1.
    Platform::SetHttpStallSeconds(1);
    TestServer server([](const std::string& head) {
        if (head.find("/next") != std::string::npos) return ServerReply{HttpReply(200, "next")};
        ServerReply reply{"HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n"};
        reply.dripBytes = 40;
        reply.dripMilliseconds = 200;
        return reply;
    });
    LastErrorText.clear();
    ASSERT_TRUE(StartDownload(Get(server.Url("/drip.bin"), "drip.bin"), nullptr));
    RunToEnd();
    EXPECT_EQ(CurrentDownload.state, -1);
    EXPECT_EQ(CurrentDownload.httpStatus, 200);
    // The error text must name the file that failed.
    EXPECT_NE(LastErrorText.find("drip.bin"), std::string::npos) << LastErrorText;
    for (const std::string& name : Tree()) EXPECT_EQ(name, "Game_ErrorLog.txt");
    RemoveTree(GameFolder + "Game_ErrorLog.txt");
    ASSERT_TRUE(StartDownload(Get(server.Url("/next.txt"), "next.txt"), nullptr));
    RunToEnd();
    EXPECT_EQ(CurrentDownload.state, 1);
    Platform::SetHttpStallSeconds(0);
}

// A redirect to another HTTP server is followed and the file keeps the requested name; one to a
// file: address fails the download.
TEST_F(Download, RedirectsFollowOnlyToHttp) {
    TestServer target([](const std::string&) { return ServerReply{HttpReply(200, "moved here")}; });
    const std::string there = target.Url("/end.txt");
    TestServer server([&](const std::string& head) {
        // The trailing space matches the complete path in the request line; the request for /hop
        // falls through to the HTTP redirect.
        if (head.find("GET /file ") != std::string::npos)
            return ServerReply{HttpReply(302, "", "Location: file:///etc/passwd\r\n")};
        return ServerReply{HttpReply(301, "", "Location: " + there + "\r\n")};
    });
    ASSERT_TRUE(StartDownload(Get(server.Url("/hop"), "hop.txt"), nullptr));
    RunToEnd();
    EXPECT_EQ(CurrentDownload.state, 1);
    EXPECT_EQ(ReadWholeFile(GameFolder + "hop.txt"), "moved here");

    ASSERT_TRUE(StartDownload(Get(server.Url("/file"), "file.txt"), nullptr));
    RunToEnd();
    EXPECT_EQ(CurrentDownload.state, -1);
    // Just the first download's file remains; the refused redirect leaves nothing behind, not even
    // an error log.
    EXPECT_EQ(Tree(), std::vector<std::string>{"hop.txt"});
}

// Runs the same request twice with a dead proxy in the environment: "NO" from SetUp bypasses it,
// an empty ProxyText lets it take effect.
TEST_F(Download, ProxyNoGoesDirectEvenWithAnEnvironmentProxy) {
    TestServer server([](const std::string&) { return ServerReply{HttpReply(200, "direct")}; });
    ::setenv("http_proxy", "http://127.0.0.1:1", 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    ASSERT_TRUE(StartDownload(Get(server.Url("/p.txt"), ""), nullptr));
    RunToEnd();
    EXPECT_EQ(CurrentDownload.state, 1);
    // The same with the environment's proxy fails: nothing listens there.
    ProxyText.clear();
    ASSERT_TRUE(StartDownload(Get(server.Url("/q.txt"), ""), nullptr));
    RunToEnd();
    ::unsetenv("http_proxy");
    EXPECT_EQ(CurrentDownload.state, -1);
    EXPECT_EQ(Tree(), std::vector<std::string>{"p.txt"});
}

// An archive is unpacked completely or not at all, and the target folder is found with or without
// a trailing slash.
TEST_F(Download, ZipReplyUnpacksOrFailsWhole) {
    const std::string good = BuildZip({{"maps/one.txt", "1"}, {"two.txt", "2"}}, outer);
    // The valid entry comes before the one that climbs out of the target, so unpacking entry by
    // entry would already have written fine.txt.
    const std::string bad = BuildZip({{"fine.txt", "1"}, {"../evil", "x"}}, outer);
    TestServer server([&](const std::string& head) {
        return ServerReply{HttpReply(200, head.find("/bad.zip") != std::string::npos ? bad : good)};
    });
    ASSERT_TRUE(StartDownload(Get(server.Url("/good.zip"), "Data/", -5), nullptr));
    RunToEnd();
    EXPECT_EQ(CurrentDownload.state, 1);
    EXPECT_EQ(Tree(), (std::vector<std::string>{"Data/", "Data/maps/", "Data/maps/one.txt", "Data/two.txt"}));

    ASSERT_TRUE(StartDownload(Get(server.Url("/bad.zip"), "Other", -5), nullptr));
    RunToEnd();
    EXPECT_EQ(CurrentDownload.state, -1);
    EXPECT_NE(LastErrorText.find("bad.zip のダウンロードに失敗しました"), std::string::npos) << LastErrorText;
    EXPECT_NE(LastErrorText.find("../evil"), std::string::npos) << LastErrorText;
    // The tree must match the one after the good archive plus the log: no Other folder, no
    // fine.txt and no zip file.
    EXPECT_EQ(Tree(), (std::vector<std::string>{"Data/", "Data/maps/", "Data/maps/one.txt", "Data/two.txt",
                                                "Game_ErrorLog.txt"}));
}

TEST_F(Download, HttpsChecksTheServersCertificate) {
    TestCertificate certificate = MakeTestCertificate(outer);
    ASSERT_NE(certificate.context, nullptr);
    {
        // The inner scope ends the server before FreeTestCertificate runs on the context it was
        // given.
        TestServer server([](const std::string&) { return ServerReply{HttpReply(200, "secure")}; },
                          certificate.context);
        // Self-signed and unknown: refused like a network failure.
        ASSERT_TRUE(StartDownload(Get(server.Url("/s.txt"), ""), nullptr));
        RunToEnd();
        EXPECT_EQ(CurrentDownload.state, -1);
        // A refused certificate fails before any reply, so it stays silent, unlike a transfer that
        // breaks off.
        EXPECT_TRUE(LastErrorText.empty()) << LastErrorText;
        EXPECT_TRUE(Tree().empty());
        // Trusted through the test's authority: it arrives.
        Platform::SetHttpExtraCaFile(certificate.pemPath.c_str());
        ASSERT_TRUE(StartDownload(Get(server.Url("/s.txt"), ""), nullptr));
        RunToEnd();
        // The extra authority applies beyond this request, so it is withdrawn before the checks.
        Platform::SetHttpExtraCaFile(nullptr);
        EXPECT_EQ(CurrentDownload.state, 1);
        EXPECT_EQ(ReadWholeFile(GameFolder + "s.txt"), "secure");
    }
    FreeTestCertificate(certificate);
}

// User and password, query and fragment are cut from the shown URL. An @ counts as the end of the
// login part just before the first slash of the path, so "/a@b/c" stays whole, and text without a
// scheme comes back unchanged.
TEST_F(Download, ShownUrlsCarryNoSecrets) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://user:pw@host/a?token=1", "http://host/a"},
        {"https://host/path#frag", "https://host/path"},
        {"http://host/a@b/c", "http://host/a@b/c"},
        {"http://u@host", "http://host"},
        {"plain", "plain"},
    };
    for (const auto& [url, shown] : cases) EXPECT_EQ(UrlForDisplay(url), shown) << url;
}

}  // namespace
