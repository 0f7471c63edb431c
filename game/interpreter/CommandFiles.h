// Download (260), file operation (1000) and tool (10001) commands, and the
// text forms they parse.
#pragma once

#include <cstdint>
#include <string>

struct DownloadRequest;

// What the download command starts a transfer with (StartDownload; tests
// put a recorder here).
extern bool (*DownloadStarter)(const DownloadRequest& request, int32_t* waitToken);

// Letters, digits and * . - _ & = stay, a space becomes "+", every other
// byte "%" and two upper-case hexadecimal digits.
std::string UrlEncode(const std::string& text);

// A map-setting text "key=>values" cut into its fields; false (fields
// untouched) when it holds no "=>".
struct MapSettingText {
    std::string key;
    int32_t number = 0, first = 0, second = 0, third = 0, fourth = 0;
};
bool ParseMapSetting(const std::string& text, MapSettingText& out);
// Stores a parsed setting in the map's image-tile list; false (nothing
// stored) for a number of 0 or below or above kMaxMapSettingNumber.
inline constexpr int64_t kMaxMapSettingNumber = 100000;
bool StoreMapSetting(const MapSettingText& setting);

// "source>>destination" cut at the first ">>"; false when there is none.
bool SplitCopyText(const std::string& text, std::string& source, std::string& destination);

// Copies a file beneath the game folder: the destination is replaced only by
// a complete copy (never a folder or a link). Both names must already have
// passed IsSafeGamePath. false when the source cannot be read whole or the
// destination cannot be written.
bool CopyGameFile(const std::string& source, const std::string& destination);
// Largest file the copy commands copy.
inline constexpr int64_t kMaxCopiedFileBytes = int64_t{1} << 30;
