// Shared helpers of the data tests: captured message boxes and a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Source/Library/Main/DxChar.h"
#include "Source/Platform/Window.h"
#include "game/data/BasicData.h"
#include "game/data/CommonEvent.h"
#include "game/base/ShellState.h"

struct CapturedBox {
    std::string text;
    std::string caption;
    unsigned type;
};

// A static local of an inline function is one object for the whole program, so every source file
// that includes this header sees the same list.
inline std::vector<CapturedBox>& CapturedBoxes() {
    static std::vector<CapturedBox> boxes;
    return boxes;
}

inline std::string WideToUtf8ForTest(const char16_t* text) {
    if (text == nullptr || *text == 0) return {};
    // The first call only measures. The length includes the closing zero, which is cut off after
    // the second call: "A" gives 2 and ends as one byte.
    size_t n = VoDov::ConvertString(text, -1, 1200, nullptr, 0, 65001);
    if (n == 0) return {};
    std::string out(n, '\0');
    VoDov::ConvertString(text, -1, 1200, out.data(), n, 65001);
    out.resize(n - 1);
    return out;
}

inline int CaptureBox(const char16_t* text, const char16_t* caption, Platform::UINT type) {
    CapturedBoxes().push_back({WideToUtf8ForTest(text), WideToUtf8ForTest(caption), type});
    return Platform::IDOK;
}

// Each test gets an empty folder, fresh globals and captured message boxes.
class DataTest : public ::testing::Test {
protected:
    // The folder is named after suite and test, and leftovers of an earlier run are removed. The
    // slash is added last, because tests join paths as plain text. The globals are set again here
    // since a previous test may have changed them.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::string(VODOV_TEST_BINARY_DIR) + "/scratch/" + info->test_suite_name() + "." + info->name();
        for (char& c : folder)
            if (c == '*') c = '_';
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        folder += "/";
        DataFolder = folder;
        DataFolderPath = folder;
        DataCharacterSet = 1;
        MessageLanguage = 0;
        CapturedBoxes().clear();
        Platform::SetMessageBoxHandler(CaptureBox);
        ConstructBasicDataDefaults();
        CommonEventTable.clear();
    }
    // The scratch folder is kept, so its files can be looked at after a failure.
    void TearDown() override { Platform::SetMessageBoxHandler(nullptr); }

    std::string folder;
};
