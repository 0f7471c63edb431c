// The picture record's save section: field order and offsets, the blocks of
// older formats, the reading of graphics, and damaged sections.
#include "PicturesSupport.h"

#include "Source/Library/Main/DxGraphicsHandle.h"
#include "game/base/CodedText.h"
#include "game/screen/GraphicCache.h"

#include <cmath>
#include <functional>

namespace {

using PicturesTest::Int32At;
using PicturesTest::ReadSection;
using PicturesTest::Section;

class Record : public PicturesTest::Stage {};

// Every saved integer gets its own value, counting from 1000.
PictureRecord Full() {
    PictureRecord p;
    p.number = 42;
    p.erasing = true;
    p.anchor = 4;
    p.sourceName = "Picture/a.png";
    // Coordinates and zooms are saved as whole numbers, cut towards zero: -0.5 becomes 0, where
    // rounding down would give -1.
    p.x = -0.5;
    p.y = 12.7;
    p.divisionX = 3;
    p.divisionY = 2;
    p.zoomX = 150.9;
    p.zoomY = -0.5;
    p.onMap = true;
    p.tileWindow = true;
    p.freeForm = true;
    // Halves at corners 0 and 2, whole numbers at 1 and 3: 10.5, 21, 31.5, 42 across and -20.5,
    // -41, -61.5, -82 down. So both a cut and an unchanged value can be checked.
    for (int i = 0; i < 4; ++i) p.cornerX[i] = 10.5 * (i + 1), p.cornerY[i] = -20.5 * (i + 1);
    int32_t next = 1000;
    // Distinct values let a check tell a swapped or shifted field from the right one: pattern gets
    // 1000, opacity 1001 and cutHeight, the last, 1085. A new saved integer belongs in this list.
    for (int32_t* f :
         {&p.pattern, &p.opacity, &p.blend, &p.moveRemaining, &p.moveTotal, &p.angle, &p.colourR, &p.colourG,
          &p.colourB, &p.colourRFrom, &p.colourGFrom, &p.colourBFrom, &p.tone, &p.toneFrom, &p.toneRemaining,
          &p.toneTotal, &p.shiftX, &p.shiftY, &p.shiftXFrom, &p.shiftYFrom, &p.shiftRemaining, &p.shiftTotal,
          &p.zoomPointX, &p.zoomPointXFrom, &p.zoomPointY, &p.zoomPointYFrom, &p.zoomPointRemaining,
          &p.zoomPointTotal, &p.zoomPercent, &p.zoomPercentFrom, &p.blinkColour, &p.blinkPeriod, &p.blinkCounter,
          &p.blinkMode, &p.swingX, &p.swingY, &p.swingCounter, &p.swingPeriod, &p.swingPause, &p.animFirst,
          &p.animLast, &p.animCounter, &p.animInterval, &p.animMode, &p.animCurrent, &p.shownAt[1], &p.shownAt[2],
          &p.shownAt[3], &p.movedAt[1], &p.movedAt[2], &p.movedAt[3], &p.shapeKind, &p.shapeParam, &p.shapeFilled,
          &p.pivotX, &p.pivotXFrom, &p.pivotY, &p.pivotYFrom, &p.pivotTotal, &p.pivotRemaining, &p.scaleX,
          &p.scaleXFrom, &p.scaleY, &p.scaleYFrom, &p.scaleTotal, &p.scaleRemaining, &p.angleAdd, &p.angleAddFrom,
          &p.angleAddTotal, &p.angleAddRemaining, &p.pointSampling, &p.opacityAdd, &p.opacityAddFrom,
          &p.opacityAddTotal, &p.opacityAddRemaining, &p.movieTime, &p.moviePlaying, &p.movieLoop, &p.movieVolume,
          &p.movieSpeed, &p.maskMode, &p.cutEnabled, &p.cutX, &p.cutWidth, &p.cutY, &p.cutHeight})
        *f = next++;
    // Any capture source would make the record come back removed, so the full record is a plain
    // file picture.
    p.captureSource = -1;
    // Filters of different lengths, one of them empty: each is saved with its own count, and the
    // empty one must keep its place between the others.
    p.appliedFilters = {{1, 2, 3}, {}, {7}};
    return p;
}

// The fields of one format block: its first version and a check of the
// record against the full one (equal when read, default when not).
struct Block {
    // The block is in the section when the section's version is this one or later.
    int16_t since;
    const char* name;
    // The first argument is the record that was read, the second the one to compare with. For a
    // block that is not in the section, the second is a fresh record.
    std::function<bool(const PictureRecord&, const PictureRecord&)> equal;
};

// The checks sample fields of a block, mostly near its start and end, since a block read at a
// wrong offset shifts its fields together. Rising versions match the order of the blocks in the
// section.
const std::vector<Block>& Blocks() {
    static const std::vector<Block> blocks = {
        {105, "tone",
         [](const PictureRecord& a, const PictureRecord& b) {
             return a.tone == b.tone && a.zoomPercentFrom == b.zoomPercentFrom && a.shiftTotal == b.shiftTotal;
         }},
        {107, "onMap", [](const PictureRecord& a, const PictureRecord& b) { return a.onMap == b.onMap; }},
        {114, "corners",
         [](const PictureRecord& a, const PictureRecord& b) {
             // Corners lose their fractions on saving, so the reference is cut the same way. On a
             // fresh record the cut changes nothing.
             return a.tileWindow == b.tileWindow && a.freeForm == b.freeForm &&
                    a.cornerX[3] == std::trunc(b.cornerX[3]) && a.cornerY[0] == std::trunc(b.cornerY[0]);
         }},
        {115, "blink",
         [](const PictureRecord& a, const PictureRecord& b) {
             return a.blinkColour == b.blinkColour && a.blinkMode == b.blinkMode;
         }},
        {116, "swing",
         [](const PictureRecord& a, const PictureRecord& b) {
             return a.swingX == b.swingX && a.swingPause == b.swingPause;
         }},
        {117, "animation and places",
         [](const PictureRecord& a, const PictureRecord& b) {
             // Places 1 to 3 are saved and place 0 is not, so shownAt[0] must stay at its default
             // of -1 whether the block was read or not.
             return a.animFirst == b.animFirst && a.animCurrent == b.animCurrent && a.shownAt[1] == b.shownAt[1] &&
                    a.movedAt[3] == b.movedAt[3] && a.shownAt[0] == -1;
         }},
        {118, "shape",
         [](const PictureRecord& a, const PictureRecord& b) {
             return a.shapeKind == b.shapeKind && a.shapeFilled == b.shapeFilled;
         }},
        {129, "pivot to opacity",
         [](const PictureRecord& a, const PictureRecord& b) {
             return a.pivotX == b.pivotX && a.scaleRemaining == b.scaleRemaining &&
                    a.pointSampling == b.pointSampling && a.opacityAddRemaining == b.opacityAddRemaining;
         }},
        {135, "movie",
         [](const PictureRecord& a, const PictureRecord& b) {
             return a.movieTime == b.movieTime && a.movieSpeed == b.movieSpeed;
         }},
        {137, "filters and cut",
         [](const PictureRecord& a, const PictureRecord& b) {
             return a.appliedFilters == b.appliedFilters && a.maskMode == b.maskMode && a.cutHeight == b.cutHeight;
         }},
    };
    return blocks;
}

// The version-138 section with the blocks that `version` lacks cut out.
std::vector<uint8_t> SectionAt(const PictureRecord& p, int16_t version) {
    // Starts from the full section and removes bytes, so that old layouts need no writer of their
    // own.
    std::vector<uint8_t> bytes = Section(p);
    // Start of the fixed fields: a head of 12 bytes, then the name and its NUL. The spans below
    // count from here, so they hold for a name of any length.
    const size_t b = 12 + p.sourceName.size() + 1;
    struct Span {
        int16_t since;
        size_t from, to;
    };
    // The first 72 bytes are in every version. The last span runs to the end of the section,
    // because the filter lists in it have no fixed length.
    const std::vector<Span> spans = {{105, 72, 144},  {107, 144, 145}, {114, 145, 179}, {115, 179, 195},
                                     {116, 195, 215}, {117, 215, 263}, {118, 263, 275}, {129, 275, 359},
                                     {135, 359, 379}, {137, 379, bytes.size() - b}};
    // Cutting from the back keeps the offsets of the earlier spans right. For version 116 the
    // blocks of 137, 135, 129, 118 and 117 go in this order, which leaves the bytes up to offset
    // 215.
    for (auto s = spans.rbegin(); s != spans.rend(); ++s)
        if (version < s->since)
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(b + s->from),
                        bytes.begin() + static_cast<std::ptrdiff_t>(b + s->to));
    return bytes;
}

TEST_F(Record, ASectionReadsBackEqualButForTruncationsAtPinnedOffsets) {
    const PictureRecord p = Full();
    const std::vector<uint8_t> bytes = Section(p);
    const size_t b = 12 + 14;  // "Picture/a.png" and its NUL
    // 383 bytes up to and including the filter count, then a count and 3 values, a count alone, a
    // count and 1 value, and 7 integers at the end. With the 26 bytes before them that makes 465.
    ASSERT_EQ(bytes.size(), b + 383 + (4 + 12) + 4 + (4 + 4) + 28);
    EXPECT_EQ(Int32At(bytes, 0), 42);
    EXPECT_EQ(bytes[4], 1);  // erasing
    EXPECT_EQ(bytes[5], 0);  // removed
    EXPECT_EQ(bytes[6] | bytes[7] << 8, 4);
    // The stored length counts the NUL: 13 characters and 1.
    EXPECT_EQ(bytes[10] | bytes[11] << 8, 14);
    // The length is given so that the NUL takes part in the comparison; from the literal alone the
    // string would end before it.
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 26), std::string("Picture/a.png", 14));
    EXPECT_EQ(Int32At(bytes, b), 0);  // -0.5
    EXPECT_EQ(Int32At(bytes, b + 4), 12);
    EXPECT_EQ(Int32At(bytes, b + 8), 3);
    EXPECT_EQ(Int32At(bytes, b + 16), p.pattern);
    EXPECT_EQ(Int32At(bytes, b + 36), 150);
    EXPECT_EQ(Int32At(bytes, b + 40), 0);
    EXPECT_EQ(Int32At(bytes, b + 44), p.angle);
    EXPECT_EQ(Int32At(bytes, b + 68), p.colourBFrom);
    EXPECT_EQ(Int32At(bytes, b + 72), p.tone);
    EXPECT_EQ(Int32At(bytes, b + 80), p.toneRemaining);  // remaining before total
    EXPECT_EQ(Int32At(bytes, b + 140), p.zoomPercentFrom);
    EXPECT_EQ(bytes[b + 144], 1);
    // Three flags of one byte each stand at 144 to 146, so the corners begin at the odd offset
    // 147: four x values, then four y values from 163. 10.5 is stored as 10.
    EXPECT_EQ(Int32At(bytes, b + 147), 10);
    EXPECT_EQ(Int32At(bytes, b + 163), -20);
    EXPECT_EQ(Int32At(bytes, b + 179), p.blinkColour);
    EXPECT_EQ(Int32At(bytes, b + 195), p.swingX);
    // Six animation integers come first, from 215 to 238; place 0 is left out and place 1 follows
    // directly.
    EXPECT_EQ(Int32At(bytes, b + 239), p.shownAt[1]);
    EXPECT_EQ(Int32At(bytes, b + 263), p.shapeKind);
    EXPECT_EQ(Int32At(bytes, b + 275), p.pivotX);
    EXPECT_EQ(Int32At(bytes, b + 339), p.pointSampling);
    EXPECT_EQ(Int32At(bytes, b + 359), p.movieTime);
    // The number of filters, then per filter a count and its values: 3 with 1, 2, 3 at 383 to 398,
    // an empty one at 399, and 1 with the value 7 at 403.
    EXPECT_EQ(Int32At(bytes, b + 379), 3);
    EXPECT_EQ(Int32At(bytes, b + 383), 3);
    EXPECT_EQ(Int32At(bytes, b + 395), 3);
    EXPECT_EQ(Int32At(bytes, b + 399), 0);
    EXPECT_EQ(Int32At(bytes, b + 403), 1);
    EXPECT_EQ(Int32At(bytes, b + 407), 7);
    EXPECT_EQ(Int32At(bytes, b + 411), p.maskMode);
    EXPECT_EQ(Int32At(bytes, b + 415), -1);  // captureSource

    PictureRecord q;
    SaveBuffer save;
    ASSERT_TRUE(ReadSection(bytes, 138, q, false, &save));
    // Reader and writer must agree on the length as well as on the values: the next record of a
    // list starts where this one ends.
    EXPECT_EQ(save.position, bytes.size());
    EXPECT_FALSE(save.overrun);
    EXPECT_EQ(q.number, 42);
    EXPECT_TRUE(q.erasing);
    EXPECT_FALSE(q.removed);
    EXPECT_EQ(q.anchor, 4);
    EXPECT_EQ(q.sourceName, "Picture/a.png");
    EXPECT_EQ(q.x, 0.0);
    EXPECT_EQ(q.y, 12.0);
    EXPECT_EQ(q.zoomX, 150.0);
    EXPECT_EQ(q.zoomY, 0.0);
    EXPECT_EQ(q.cornerX[1], 21.0);
    EXPECT_EQ(q.cornerY[1], -41.0);
    EXPECT_EQ(q.divisionX, 3);
    EXPECT_EQ(q.pattern, p.pattern);
    EXPECT_EQ(q.moveRemaining, p.moveRemaining);
    EXPECT_EQ(q.moveTotal, p.moveTotal);
    EXPECT_EQ(q.colourGFrom, p.colourGFrom);
    for (const Block& block : Blocks()) EXPECT_TRUE(block.equal(q, p)) << block.name;
    // Not a saved field: reading the movie block raises it, and for versions before 135 it stays
    // 0.
    EXPECT_EQ(q.movieStatePending, 1);
    EXPECT_EQ(q.cellWidth, 0);  // limited to the cut width
    // Not saved: the start values of a move stay as they were.
    EXPECT_EQ(q.xFrom, 0.0);
    EXPECT_EQ(q.opacityFrom, 0);
}

TEST_F(Record, OlderFormatsCarryTheirBlocksAndKeepDefaultsBeyond) {
    // The versions below take in the first one of each block, and 104, which has none of them. 125
    // adds no bytes, as it only changes how texts are read.
    const PictureRecord full = Full();
    const PictureRecord fresh;
    // Versions 0 and below are the oldest formats, not the current one.
    for (int16_t version : {-32768, -1, 0, 104, 105, 107, 114, 115, 116, 117, 118, 125, 129, 135, 137}) {
        const std::vector<uint8_t> bytes = SectionAt(full, version);
        PictureRecord q;
        SaveBuffer save;
        ASSERT_TRUE(ReadSection(bytes, version, q, false, &save)) << version;
        // A block read too many or too few would leave the position off the end, even where the
        // sampled fields happen to agree.
        EXPECT_EQ(save.position, bytes.size()) << version;
        // The last field of the part common to the versions, right before the first block that can
        // be absent.
        EXPECT_EQ(q.colourBFrom, full.colourBFrom) << version;
        // For version 116, tone to swing must equal the full record, while animation and the
        // blocks after it must equal a fresh one.
        for (const Block& block : Blocks())
            EXPECT_TRUE(block.equal(q, version >= block.since ? full : fresh)) << version << " " << block.name;
        EXPECT_EQ(q.movieStatePending, version >= 135 ? 1 : 0) << version;
    }
}

// A text length of 0 (no NUL stored) is an empty text; only a negative
// length is broken.
TEST_F(Record, ATextLengthOfZeroIsAnEmptyText) {
    PictureRecord p;
    p.number = 3;
    p.isString = true;
    p.text.text = "x";
    std::vector<uint8_t> bytes = Section(p);
    // One character and its NUL.
    ASSERT_EQ(bytes[10] | bytes[11] << 8, 2);
    const struct {
        int16_t length;
        bool ok;
    } cases[] = {{0, true}, {-1, false}};
    for (const auto& c : cases) {
        std::vector<uint8_t> damaged = bytes;
        // The two text bytes go as well, not only the length; otherwise they would be read as the
        // start of the next field.
        damaged.erase(damaged.begin() + 12, damaged.begin() + 14);
        damaged[10] = static_cast<uint8_t>(c.length);
        // Low byte first, and through an unsigned type so that the shift brings in no sign bits:
        // -1 becomes 0xFF, 0xFF.
        damaged[11] = static_cast<uint8_t>(static_cast<uint16_t>(c.length) >> 8);
        PictureRecord q;
        SaveBuffer save;
        EXPECT_EQ(ReadSection(damaged, 138, q, false, &save), c.ok) << c.length;
        EXPECT_EQ(save.overrun, !c.ok) << c.length;
        if (c.ok) {
            EXPECT_EQ(save.position, damaged.size());
            EXPECT_EQ(q.text.text, "");
            // The number stands before the text, and the text's absence must not disturb it or
            // mark the picture as removed.
            EXPECT_EQ(q.number, 3);
            EXPECT_FALSE(q.removed);
        }
    }
}

TEST_F(Record, AStringPictureBeforeVersion125HasItsCodeMarksUpgraded) {
    // An old two-byte code mark that the upgrade turns into a block.
    std::string old;
    // Looks for the first code that the upgrade changes, so the test keeps no table of its own.
    // Code 0 is left out, as it would put a NUL inside the text.
    for (int code = 1; code < 64 && old.empty(); ++code) {
        const std::string candidate = std::string("ab\x01", 3) + static_cast<char>(code) + "cd";
        if (UpgradeTextCodes(candidate) != candidate) old = candidate;
    }
    // Without such a code the two versions below would expect the same text and the test would
    // show nothing.
    ASSERT_FALSE(old.empty());
    PictureRecord p;
    p.number = 1;
    p.isString = true;
    p.text.text = old;
    const std::vector<uint8_t> bytes = Section(p);
    // The same bytes serve for both versions: the text lies in the head, ahead of the version
    // blocks. Read as 124 or 125 the later blocks are simply left unread, so the position is not
    // checked here.
    for (int16_t version : {124, 125}) {
        PictureRecord q;
        ASSERT_TRUE(ReadSection(bytes, version, q, false));
        EXPECT_EQ(q.text.text, version < 125 ? UpgradeTextCodes(old) : old) << version;
        // Text and file name share one place in the section; for a string it must go to the text
        // alone.
        EXPECT_TRUE(q.sourceName.empty());
        EXPECT_FALSE(q.removed);
    }
}

TEST_F(Record, CapturesAndNamelessImagesComeBackRemoved) {
    // A capture's pixels are not in the section and a nameless image has no file, so neither can
    // be shown again. An empty string is still a valid string picture and stays.
    struct Case {
        const char* name;
        bool isString;
        int32_t captureSource;
        bool removed;
    } cases[] = {
        {"<SCREENSHOT>", false, 2, true}, {"<MAP_SCREENSHOT>", false, 1, true}, {"", false, -1, true},
        {"", true, -1, false},            {"Picture/a.png", false, -1, false},
    };
    for (const Case& c : cases) {
        PictureRecord p;
        p.number = 3;
        p.isString = c.isString;
        (c.isString ? p.text.text : p.sourceName) = c.name;
        p.captureSource = c.captureSource;
        PictureRecord q;
        ASSERT_TRUE(ReadSection(Section(p), 138, q, false));
        EXPECT_EQ(q.removed, c.removed) << c.name;
        EXPECT_EQ(q.blank, true) << c.name;  // nothing was loaded
    }
}

TEST_F(Record, LoadingGraphicsGivesImagesTheirCellsAndWindowsTheirSavedSize) {
    PicturesTest::WriteCoordinateImage("Picture/skin.png", 48, 48);
    PicturesTest::WriteCoordinateImage("Picture/cells.png", 96, 64);
    PictureRecord window;
    window.number = 1;
    window.isWindow = true;
    window.sourceName = "Picture/skin.png";
    // For a window the division fields hold its size in pixels, while for the image below they
    // count cells.
    window.divisionX = 200;
    window.divisionY = 100;
    PictureRecord image;
    image.number = 2;
    image.sourceName = "Picture/cells.png";
    image.divisionX = 3;
    image.divisionY = 2;
    PictureRecord q;
    ASSERT_TRUE(ReadSection(Section(window), 138, q, true));
    EXPECT_FALSE(q.blank);
    EXPECT_NE(q.graph, 0);
    // A window's skin is cut into nine pieces whatever its size, and the saved 200 x 100 must not
    // be replaced by that cutting.
    EXPECT_EQ(q.patternGraphs.size(), 9u);
    EXPECT_EQ(q.divisionX, 200);
    EXPECT_EQ(q.divisionY, 100);
    PictureRecord r;
    ASSERT_TRUE(ReadSection(Section(image), 138, r, true));
    EXPECT_FALSE(r.blank);
    // 3 x 2 cells of the 96 x 64 image, each 32 x 32.
    EXPECT_EQ(r.patternGraphs.size(), 6u);
    EXPECT_EQ(r.cellWidth, 32);
    EXPECT_EQ(r.cellWidthFrom, 96);  // the whole image's size
    EXPECT_EQ(r.cellHeightFrom, 64);
    EXPECT_TRUE(TakeError().empty());
}

TEST_F(Record, DamagedLengthsAndCountsAreOverruns) {
    PictureRecord p = Full();
    const std::vector<uint8_t> good = Section(p);
    const size_t b = 12 + 14;
    // Both helpers damage a copy of the good section at one place, low byte first, so a case fails
    // for that damage only.
    auto withInt16At = [&](size_t at, int16_t v) {
        std::vector<uint8_t> bytes = good;
        bytes[at] = static_cast<uint8_t>(v);
        bytes[at + 1] = static_cast<uint8_t>(v >> 8);
        return bytes;
    };
    auto withInt32At = [&](size_t at, int32_t v) {
        std::vector<uint8_t> bytes = good;
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
        return bytes;
    };
    // The huge counts must be held against the bytes left; making room for them first would ask
    // for gigabytes. With length 0 the 14 name bytes stay behind, so the fields are read 14 bytes
    // early and the filter count comes out at about 70 million. The last case lacks one byte of
    // the final integer.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"length -1", withInt16At(10, -1)},
        {"length 0", withInt16At(10, 0)},
        {"length past the end", withInt16At(10, static_cast<int16_t>(good.size()))},
        {"2147483647 filters", withInt32At(b + 379, 2147483647)},
        {"2147483647 values", withInt32At(b + 383, 2147483647)},
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
    };
    for (const Case& c : cases) {
        PictureRecord q;
        SaveBuffer save;
        EXPECT_FALSE(ReadSection(c.bytes, 138, q, false, &save)) << c.what;
        EXPECT_TRUE(save.overrun) << c.what;
    }
}

// A read keeps the divisions as stored (a save-slot read answers them);
// loading the image applies the show's checks: at least one cell each way,
// and fewer than 10000 cells, so that a huge division never makes thousands
// of graphs.
TEST_F(Record, SavedDivisionsAreReadAsStoredAndPassTheShowChecksWhenLoaded) {
    PicturesTest::WriteCoordinateImage("Picture/d.png", 20, 20);
    struct Case {
        int32_t across, down;
        // Less than one cell becomes 1, and 100000 x 1 is over the cell limit. 99 x 101 makes 9999
        // cells, under that limit, and still falls back to 1 on an image only 20 pixels wide. 4 x
        // 5 is kept.
        int32_t shownAcross;
    } cases[] = {{0, 2, 1}, {-3, 2, 1}, {100000, 1, 1}, {99, 101, 1}, {4, 5, 4}};
    for (const Case& c : cases) {
        PictureRecord p;
        p.number = 1;
        p.sourceName = "Picture/d.png";
        p.divisionX = c.across;
        p.divisionY = c.down;
        PictureRecord stored;
        ASSERT_TRUE(ReadSection(Section(p), 138, stored, false));
        EXPECT_EQ(stored.divisionX, c.across);
        EXPECT_EQ(stored.divisionY, c.down);
        EXPECT_FALSE(stored.removed) << c.across;

        // Counted anew for each case, since the load below adds graphs that the end of the loop
        // gives back.
        const int handles = VoDov::GetGraphHandleCount();
        PictureRecord q;
        ASSERT_TRUE(ReadSection(Section(p), 138, q, true));
        EXPECT_FALSE(q.removed) << c.across;
        EXPECT_EQ(q.divisionX, c.shownAcross) << c.across;
        // One graph for the whole image, and at most 5 down for each column shown: 21 for 4 x 5.
        // It is an upper bound, as the other cases may make fewer.
        EXPECT_LE(VoDov::GetGraphHandleCount(), handles + 1 + c.shownAcross * 5) << c.across;
        // The cached graph would otherwise be found again by the next case, which uses the same
        // file, and that case would not show what a load costs.
        GamePictures.Clear(true);
        TakeError();
    }
}

TEST_F(Record, ALongStringIsCutAtAWholeCharacterAndStaysReadable) {
    for (const std::string& unit : {std::string("a"), std::string("\xE3\x81\x82")}) {
        PictureRecord p;
        p.number = 1;
        p.isString = true;
        // Goes past 40000 bytes, well over what a signed 16-bit length can tell.
        for (size_t n = 0; n < 40000; n += unit.size()) p.text.text += unit;
        const std::vector<uint8_t> bytes = Section(p);
        // With the NUL the length may be 32767 at most, which leaves 32766 bytes of text. Dividing
        // and multiplying by the unit rounds down to whole characters: 10922 of three bytes, or
        // 32766 of one.
        const size_t kept = 32766 / unit.size() * unit.size();
        EXPECT_EQ(bytes[10] | bytes[11] << 8, static_cast<int>(kept + 1));
        PictureRecord q;
        SaveBuffer save;
        ASSERT_TRUE(ReadSection(bytes, 138, q, false, &save));
        EXPECT_EQ(save.position, bytes.size());
        // What is read back must be the exact beginning of the text, with no part of a character
        // at its end.
        EXPECT_EQ(q.text.text, p.text.text.substr(0, kept));
    }
}

TEST_F(Record, ASnapshotReadMakesNoImage) {
    PicturesTest::WriteCoordinateImage("Picture/f.png", 16, 16);
    PictureRecord p;
    p.number = 1;
    p.sourceName = "Picture/f.png";
    p.appliedFilters = {{0, 90, 0, 0, 0}};
    // Counted after the file was written, so only graphs made by the read could change it.
    const int handles = VoDov::GetGraphHandleCount();
    PictureRecord q;
    ASSERT_TRUE(ReadSection(Section(p), 138, q, false));
    // The filters come back as data; with no graphics loaded there is nothing they could be
    // applied to.
    EXPECT_EQ(q.appliedFilters, p.appliedFilters);
    EXPECT_EQ(q.graph, 0);
    EXPECT_EQ(VoDov::GetGraphHandleCount(), handles);
    EXPECT_EQ(GamePictureGraphicCache.Size(), 0u);
}

TEST_F(Record, CopiesAndMovesKeepEveryFieldAndSelfMoveChangesNothing) {
    PictureRecord p = Full();
    // Delayed commands and their texts are not part of the full record, so they are added here for
    // the copy and the move to carry.
    p.queuedCommands = {{3, 2, 0}};
    p.queuedTexts = {""};
    p.text.text = "text";
    PictureRecord copy = p;
    EXPECT_EQ(copy.appliedFilters, p.appliedFilters);
    EXPECT_EQ(copy.text.text, "text");
    PictureRecord moved = std::move(copy);
    // Compared with p, because the record moved from no longer has values one may rely on.
    EXPECT_EQ(moved.queuedCommands, p.queuedCommands);
    EXPECT_EQ(moved.sourceName, p.sourceName);
    EXPECT_EQ(moved.cornerY[2], p.cornerY[2]);
    PictureRecord& alias = moved;
    // The record is moved onto itself. Strings and vectors promise no particular value after that,
    // so the record's assignment has to see to it that nothing is lost.
    moved = std::move(alias);
    EXPECT_EQ(moved.sourceName, p.sourceName);
    EXPECT_EQ(moved.appliedFilters, p.appliedFilters);
    // The defaults matter beyond this test: a block absent from an older section leaves its fields
    // at these values.
    const PictureRecord fresh;
    EXPECT_EQ(fresh.number, -1);
    EXPECT_TRUE(fresh.blank);
    EXPECT_EQ(fresh.tone, 6579300);
    EXPECT_EQ(fresh.scaleY, 100);
    EXPECT_EQ(fresh.drawnBox[3], -100.0);
    EXPECT_EQ(fresh.filteredGraph, -1);
}

}  // namespace
