// The interpreter's sound query (variable operation plus, system items 1-6):
// entry numbers, positions and lengths, from the sound handles or, while the
// music plays through the MIDI library, from its status and song records.
#include <algorithm>
#include <cstring>

#include "SoundManagerSupport.h"

namespace soundtest {
namespace {

inline int AskedList = 0;

class SoundQuery : public SoundFixture {
protected:
    void SetUp() override {
        SoundFixture::SetUp();
        SoundLibrary.playPositionMs = [](int handle) -> int64_t { return handle == 101 ? -5 : int64_t{handle} * 10; };
        SoundLibrary.lengthMs = [](int handle) -> int64_t { return int64_t{handle} * 100; };
        MidiLibrary.getPlayerStatus = [](void* status, int size) {
            const int32_t record[5] = {1, 3, 1234, 96, 0};
            std::memcpy(status, record, std::min<size_t>(sizeof record, static_cast<size_t>(size)));
            return 0;
        };
        MidiLibrary.getSmfInformation = [](void* information, int size, int listId) {
            AskedList = listId;
            const int32_t record[9] = {1, 2000 + listId, 1920, 480, 2, 3, 1, 500000, 0};
            std::memcpy(information, record, std::min<size_t>(sizeof record, static_cast<size_t>(size)));
            return 0;
        };
        AskedList = 0;
    }
    static std::vector<int32_t> Items() {
        std::vector<int32_t> out;
        for (int32_t item = 1; item <= 6; ++item) out.push_back(SoundInformation(item));
        return out;
    }
};

TEST_F(SoundQuery, NothingPlayingThenMusicAndAmbientSoundFromTheirHandles) {
    EXPECT_EQ(Items(), (std::vector<int32_t>{-1, -1, 0, 0, 0, 0}));
    M().Play(0, 1, 0, 0, -1);  // handle 100
    M().Play(1, 0, 0, 0, -1);  // handle 101, whose position reads negative
    EXPECT_EQ(Items(), (std::vector<int32_t>{1, 0, 1000, 0, 10000, 10100}));
    // An entry number at or past the type's count is not a registered entry.
    GameScreenState.currentBgmEntry = SystemDatabase.GetDataCount(1);
    EXPECT_EQ(SoundInformation(1), -1);
    EXPECT_EQ(SoundInformation(0), 0);
    EXPECT_EQ(SoundInformation(7), 0);
}

TEST_F(SoundQuery, MidiMusicAnswersFromTheLibrarysRecordsForItsListId) {
    M().Play(0, 2, 0, 0, -1);
    ASSERT_TRUE(M().bgmIsMidi);
    ASSERT_EQ(M().midiListId, 3);
    EXPECT_EQ(SoundInformation(1), 2);
    EXPECT_EQ(SoundInformation(3), 1234);
    EXPECT_EQ(SoundInformation(5), 2003);
    EXPECT_EQ(AskedList, 3);
    // Without the entry points the handle's values (none) answer.
    MidiLibrary.getPlayerStatus = nullptr;
    MidiLibrary.getSmfInformation = nullptr;
    EXPECT_EQ(SoundInformation(3), 0);
    EXPECT_EQ(SoundInformation(5), 0);
    // Stopped MIDI music no longer asks the library.
    M().Play(0, -1, 0, 0, -1);
    EXPECT_EQ(Items()[0], -1);
}

}  // namespace
}  // namespace soundtest
