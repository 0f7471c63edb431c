/*
 * Stamps named images onto the library's mask layer and keeps a replayable record of it. The first
 * stamp creates the layer and starts the record with a fill. Later stamps append to the record,
 * and a clear restarts it. A rebuild replays the record in order, loading images again by name
 * because the old handles are gone by then.
 */
#include "game/screen/MaskScreen.h"

#include <algorithm>

#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxMask.h"
#include "game/base/ErrorReport.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/texts/MessageTable.h"

MaskScreenState GameMaskScreen;

namespace {

constexpr int32_t kFillMark = -9999;

// The cached handle of a name, loading it on first use. A name that leaves
// the game folder is refused and reported like a missing file.
int32_t MaskImageOf(const std::string& name) {
    auto found = GameMaskScreen.maskImages.find(name);
    if (found != GameMaskScreen.maskImages.end()) return found->second;
    const std::string path = DataFolderPath + name;
    const int32_t handle = IsSafeGamePath(name.c_str()) ? VoDov::LoadMaskImage(path.c_str()) : -1;
    // A failed load is stored as -1 too, so a bad name is reported once and not at each stamp,
    // until the image map is cleared.
    GameMaskScreen.maskImages[name] = handle;
    if (handle == -1)
        ShowErrorMessage(GetMessageText("■LoadGraphic error:以下のファイルが見つかりません"), name,
                         GetMessageText("ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
    return handle;
}

}  // namespace

void RecordMaskOperation(int32_t kind, int32_t x, int32_t y, int32_t value, const std::string& name) {
    MaskScreenState& m = GameMaskScreen;
    if (m.maskRecording <= 0) return;
    if (kind == -1) {
        m.maskOperations.assign(1, {kFillMark, -1, value});
        m.maskOperationNames.assign(1, std::string());
    } else if (kind == 1) {
        m.maskOperations.push_back({x, y, value});
        m.maskOperationNames.push_back(name);
    }
}

void DrawMaskImage(int32_t x, int32_t y, int32_t mode, int32_t centre, const std::string& name) {
    MaskScreenState& m = GameMaskScreen;
    if (m.maskScreenOn == 0) {
        VoDov::CreateMaskLayer();
        m.maskScreenOn = 1;
        // A fresh layer starts a fresh record: the fill drops whatever stamps were listed before.
        RecordMaskOperation(-1, -1, -1, 0, std::string());
    }
    const int32_t handle = MaskImageOf(name);
    const int64_t scale = std::max(WindowMagnification, 1);
    int64_t px = int64_t{x} * scale, py = int64_t{y} * scale;
    if (centre == 1) {
        int w = 0, h = 0;
        VoDov::GetMaskSize(&w, &h, handle);
        // Halved after scaling, because the mask's size is not multiplied: x 100 at scale 2 with a
        // mask 50 wide gives 200 - 25 = 175.
        px -= w / 2;
        py -= h / 2;
    }
    // -9999 marks fill records.
    const int32_t sx = static_cast<int32_t>(std::clamp<int64_t>(px, -9998, INT32_MAX));
    const int32_t sy = static_cast<int32_t>(std::clamp<int64_t>(py, INT32_MIN, INT32_MAX));
    if (mode != 0 && mode != 1) return;
    VoDov::DrawMaskHandle(sx, sy, handle, mode);
    RecordMaskOperation(1, sx, sy, mode, name);
}

void ClearMaskScreen() {
    MaskScreenState& m = GameMaskScreen;
    for (const auto& [name, handle] : m.maskImages)
        if (handle != -1) VoDov::DeleteHandle(handle);
    m.maskImages.clear();
    if (m.maskScreenOn == 0) return;
    VoDov::FillMaskLayer(0);
    RecordMaskOperation(-1, -1, -1, 0, std::string());
}

void RebuildMaskScreen() {
    MaskScreenState& m = GameMaskScreen;
    // Recording is off during the replay so that the list being walked cannot change. The image
    // map must be emptied as well, since DeleteAllMaskHandles ends every handle in it.
    m.maskRecording = 0;
    m.maskImages.clear();
    VoDov::DeleteMaskLayer();
    VoDov::DeleteAllMaskHandles();
    m.maskScreenOn = 0;
    VoDov::CreateMaskLayer();
    m.maskScreenOn = 1;
    for (size_t i = 0; i < m.maskOperations.size(); ++i) {
        const auto& op = m.maskOperations[i];
        if (op[0] == kFillMark) {
            VoDov::FillMaskLayer(op[2]);
        } else {
            const int32_t handle = MaskImageOf(i < m.maskOperationNames.size() ? m.maskOperationNames[i] : "");
            VoDov::DrawMaskHandle(op[0], op[1], handle, op[2]);
        }
    }
    m.maskRecording = 1;
}
