/*
 * Checks CreateFolderPath on a real temporary directory: it makes the folder levels of a path
 * beneath a base, returns what follows the last separator and leaves the process standing in the
 * base. Because of that last effect the fixture notes the working directory before a test and goes
 * back to it afterwards. The tests compare the returned name with what exists on disk, both inside
 * the base and beside it.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "game/base/FolderPath.h"

namespace fs = std::filesystem;

namespace {

class FolderPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/shell_folder_XXXXXX";
        // mkdtemp replaces the X's in place, so the pattern must be a writable array, not a
        // pointer to a literal.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        base_ = root_ + "/Game/";
        fs::create_directory(base_);
        old_ = fs::current_path();
    }
    void TearDown() override {
        // Leave the tree before deleting it, since CreateFolderPath moves the process into base_.
        fs::current_path(old_);
        fs::remove_all(root_);
    }
    std::string root_, base_;
    fs::path old_;
};

TEST_F(FolderPathTest, CreatesEveryLevelAndReturnsName) {
    EXPECT_EQ(CreateFolderPath("Save\\Slot\\a.sav", base_), "a.sav");
    EXPECT_TRUE(fs::is_directory(base_ + "Save/Slot"));
    EXPECT_FALSE(fs::exists(base_ + "Save/Slot/a.sav"));
    EXPECT_EQ(fs::current_path(), fs::path(root_ + "/Game"));
    // Existing levels are fine, also in another case.
    EXPECT_EQ(CreateFolderPath("save/slot/more/b.txt", base_), "b.txt");
    EXPECT_TRUE(fs::is_directory(base_ + "Save/Slot/more"));
    // On a case-sensitive file system a second "save" would mean the existing "Save" had not been
    // matched.
    EXPECT_FALSE(fs::exists(base_ + "save"));
}

TEST_F(FolderPathTest, NamesWithoutFolders) {
    EXPECT_EQ(CreateFolderPath("a\\", base_), "");
    EXPECT_TRUE(fs::is_directory(base_ + "a"));
    EXPECT_EQ(CreateFolderPath("file.txt", base_), "file.txt");
    EXPECT_EQ(CreateFolderPath("x", base_), "x");
    EXPECT_EQ(CreateFolderPath("/Top/c.txt", base_), "c.txt");
    EXPECT_TRUE(fs::is_directory(base_ + "Top"));
    EXPECT_FALSE(fs::exists("/Top"));
}

TEST_F(FolderPathTest, DoubleDotsAreDeletedAndNothingLeavesTheBase) {
    struct Case {
        const char* path;
        const char* name;
        const char* folder;  // made beneath the base, "" for none
    } cases[] = {
        {"../Out/a.txt", "a.txt", "Out"},
        {"..\\Up\\b.txt", "b.txt", "Up"},
        {"Save/../../Deep/c.txt", "c.txt", "Save/Deep"},
        {"Here/./d.txt", "d.txt", "Here"},
        {"a..b/e.txt", "e.txt", "ab"},
        {"..", "", ""},
        {"f..g.txt", "fg.txt", ""},
    };
    // The rows share one base, so their folders add up to the count below. Deleting the dots from
    // "Save/../../Deep" leaves "Save///Deep", which becomes Save/Deep.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CreateFolderPath(c.path, base_), c.name);
        if (*c.folder != 0) {
            EXPECT_TRUE(fs::is_directory(base_ + c.folder));
        }
        EXPECT_EQ(fs::current_path(), fs::path(root_ + "/Game"));
    }
    EXPECT_FALSE(fs::exists(root_ + "/Out"));
    EXPECT_FALSE(fs::exists(root_ + "/Up"));
    EXPECT_FALSE(fs::exists(root_ + "/Deep"));
    EXPECT_FALSE(fs::exists(base_ + "a..b"));
    // Only the levels named were made, and no file.
    size_t entries = 0;
    for (auto it = fs::recursive_directory_iterator(base_); it != fs::recursive_directory_iterator(); ++it) ++entries;
    EXPECT_EQ(entries, 6u);  // Out, Up, Save, Save/Deep, Here, ab
}

TEST_F(FolderPathTest, SymbolicLinkNotFollowed) {
    fs::create_directory(root_ + "/Outside");
    fs::create_directory_symlink(root_ + "/Outside", base_ + "Link");
    // Link already exists and leads out of the base, so a level made through it would appear in
    // Outside.
    CreateFolderPath("Link/New/a.txt", base_);
    EXPECT_FALSE(fs::exists(root_ + "/Outside/New"));
}

}  // namespace
