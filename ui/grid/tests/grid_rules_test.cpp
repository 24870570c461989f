/*
 * Calls the grid's decision functions and small records directly, without a widget: keys, sort
 * steps, redraw overlap, clipboard growth, paste splitting, colours and profile names. Tables of
 * cases drive several of the tests, while the sort tests feed each step's result back in as the
 * next state. The paste tests build a block from messages and walk it, noting the offset at which
 * each message is handed over.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/wire/tag_value.h"
#include "ui/grid/column_profile.h"
#include "ui/grid/grid_colors.h"
#include "ui/grid/grid_rules.h"

using namespace VRK::UI;

TEST(GridKeys, TableOfCases)
{
    struct Case {
        int key;
        bool ctrl, alt, shift, editor, popup;
        GridKeyAction expected;
    };
    // The flags follow the key in the order of DecideGridKey's parameters. A popup turns Ctrl+C
    // into a menu key, while an open editor gets it passed on.
    const Case cases[] = {
        {'C', true, false, false, false, false, GridKeyAction::Copy},
        {'X', true, false, false, false, false, GridKeyAction::Cut},
        {'V', true, false, false, false, false, GridKeyAction::Paste},
        {'C', true, false, true, false, false, GridKeyAction::PassOn},    // Ctrl+Shift+C
        {'V', true, true, false, false, false, GridKeyAction::PassOn},    // Ctrl+Alt+V
        {'C', false, false, false, false, false, GridKeyAction::PassOn},  // plain C
        {'C', true, false, false, true, false, GridKeyAction::PassOn},    // editor open
        {'C', true, false, false, false, true, GridKeyAction::ToPopupMenu},
        {'A', true, false, false, false, false, GridKeyAction::PassOn},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecideGridKey(c.key, c.ctrl, c.alt, c.shift, c.editor, c.popup), c.expected) << char(c.key);
}

TEST(GridSort, SingleSortCyclesAscendingDescendingAscending)
{
    // The state is 0 for unsorted, 1 for ascending and -1 for descending.
    int state = 0;
    std::vector<int> seen;
    for (int click = 0; click < 4; ++click) {
        const SortStep step = NextSortStep(state, false);
        ASSERT_FALSE(step.remove);
        EXPECT_FALSE(step.add);
        state = step.ascending ? 1 : -1;
        seen.push_back(state);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, -1, 1, -1}));
}

TEST(GridSort, MultipleSortCyclesNoneAscendingDescendingNone)
{
    int state = 0;
    std::vector<int> seen;
    for (int click = 0; click < 4; ++click) {
        const SortStep step = NextSortStep(state, true);
        // A removal is looked at first, because the step then has no direction to read. From -1
        // the third click removes the column, so the fourth starts again at 1.
        if (step.remove) {
            state = 0;
        } else {
            EXPECT_TRUE(step.add);
            state = step.ascending ? 1 : -1;
        }
        seen.push_back(state);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, -1, 0, 1}));
}

TEST(GridRedraw, RowsOverlappingTheAreaAreRedrawn)
{
    struct Case {
        int top, bottom;
        bool expected;
    };
    // Area from 100 to 300.
    const Case cases[] = {
        {150, 170, true}, {90, 110, true}, {290, 310, true},  {100, 100, true},
        {300, 320, true}, {10, 99, false}, {301, 330, false}, {-40, -20, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RowOverlapsArea(c.top, c.bottom, 100, 300), c.expected) << c.top << ".." << c.bottom;
}

TEST(GridClipboardBuffer, AppendsGrowInStepsOf4096)
{
    CGridClipboardBuffer buffer;
    ASSERT_TRUE(buffer.Append(std::make_unique<std::uint8_t[]>(3000), 3000));
    EXPECT_EQ(buffer.Capacity(), 4096u);
    EXPECT_EQ(buffer.Length(), 3000u);
    const std::uint8_t* first = buffer.Data();
    auto second = std::make_unique<std::uint8_t[]>(2000);
    std::memset(second.get(), 7, 2000);
    ASSERT_TRUE(buffer.Append(std::move(second), 2000));
    // The new capacity is the length in use plus one step, 3000 + 4096 = 7096, not the old
    // capacity plus a step.
    EXPECT_EQ(buffer.Capacity(), 7096u);
    EXPECT_EQ(buffer.Length(), 5000u);
    EXPECT_NE(buffer.Data(), first);
    // The first chunk is zero-filled by make_unique and the second is all sevens, so bytes 2999
    // and 3000 show that the old bytes were carried over and the new ones follow without a gap.
    EXPECT_EQ(buffer.Data()[2999], 0);
    EXPECT_EQ(buffer.Data()[3000], 7);
    EXPECT_EQ(buffer.Data()[4999], 7);
}

TEST(GridClipboardBuffer, SmallAppendsStayInPlaceAndABigChunkFits)
{
    CGridClipboardBuffer buffer;
    buffer.Append(std::make_unique<std::uint8_t[]>(100), 100);
    const std::uint8_t* first = buffer.Data();
    buffer.Append(std::make_unique<std::uint8_t[]>(100), 100);
    // 200 bytes fit the first 4096, so the storage must not move.
    EXPECT_EQ(buffer.Data(), first);
    buffer.Append(std::make_unique<std::uint8_t[]>(9000), 9000);
    EXPECT_EQ(buffer.Length(), 9200u);
    // A chunk larger than a step is added on top of the step, giving 13296.
    EXPECT_EQ(buffer.Capacity(), 200u + 4096u + 9000u);
}

namespace {

// A message of the clipboard layout: a 10-byte header with the body length at byte 8.
void AddMessage(std::vector<std::uint8_t>& block, std::uint16_t bodyLength, std::uint8_t fill)
{
    std::vector<std::uint8_t> message(10u + bodyLength, fill);
    // The length counts the body alone, so a message takes bodyLength + 10 bytes. It is written
    // after the fill, which would otherwise overwrite it.
    std::memcpy(message.data() + 8, &bodyLength, 2);
    block.insert(block.end(), message.begin(), message.end());
}

struct PasteRun {
    std::vector<std::size_t> offsets;
    int handed = 0;
};

PasteRun Walk(const std::vector<std::uint8_t>& block, std::function<std::uint16_t(VRK::Base::CTagValueReader&)> consume)
{
    PasteRun run;
    run.handed = WalkPastedMessages(block.data(), block.size(), [&](VRK::Base::CTagValueReader& reader) {
        // The offset is taken before the consumer runs, since consuming may move the reader.
        run.offsets.push_back(static_cast<std::size_t>(reader.GetData() - block.data()));
        return consume(reader);
    });
    return run;
}

std::uint16_t Whole(VRK::Base::CTagValueReader& reader) { return ConsumeWholeRecord(reader, reader.GetEnd()); }

}  // namespace

TEST(GridPaste, SplitsTheBlockIntoMessages)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> block;
        std::function<std::uint16_t(VRK::Base::CTagValueReader&)> consume;
        std::vector<std::size_t> offsets;
    };
    // The messages take 30 and 15 bytes, so they start at 0 and 30.
    std::vector<std::uint8_t> two;
    AddMessage(two, 20, 1);
    AddMessage(two, 5, 2);
    std::vector<std::uint8_t> cutHeader = two;
    cutHeader.insert(cutHeader.end(), {1, 2, 3, 4});  // a fragment shorter than a header
    std::vector<std::uint8_t> pastEnd = two;
    AddMessage(pastEnd, 40, 3);
    // The third message starts at 45 and needs 50 bytes, but 40 remain. Its header is whole, so
    // only the length check can stop it.
    pastEnd.resize(pastEnd.size() - 10);  // the third message's body runs past the block
    std::vector<std::uint8_t> garbage(7, 0xFF);
    std::vector<std::uint8_t> garbageLong(64, 0xFF);  // a body length of 65535
    std::vector<Case> cases = {
        {"two messages", two, Whole, {0, 30}},
        {"cut header", cutHeader, Whole, {0, 30}},
        {"length past the end", pastEnd, Whole, {0, 30}},
        {"no progress", two, [](VRK::Base::CTagValueReader&) -> std::uint16_t { return 0; }, {0}},
        {"more than the message", two, [](VRK::Base::CTagValueReader&) -> std::uint16_t { return 200; }, {0}},
        {"short garbage", garbage, Whole, {}},
        {"garbage length", garbageLong, Whole, {}},
        {"empty", {}, Whole, {}},
    };
    // A consumer that reports 0 bytes, or 200 for a message of 30, ends the walk after the first
    // message. Going on after 0 would hand over the same message again.
    for (Case& c : cases) {
        const PasteRun run = Walk(c.block, c.consume);
        EXPECT_EQ(run.offsets, c.offsets) << c.name;
    }
}

TEST(GridColorsRecord, SelectedHeaderTakesTheHeaderColours)
{
    GridColors colors;
    colors.blocks[5].background = 0x112233;
    colors.blocks[5].border = 0x445566;
    colors.blocks[5].text = 0x010101;
    colors.blocks[6].background = 0xAAAAAA;
    colors.blocks[6].text = 0x0F0F0F;
    colors.blocks[6].border = 0xBBBBBB;
    // Block 6 takes the background and border of block 5 but keeps its own text colour.
    const GridColors applied = PrepareGridColors(colors);
    EXPECT_EQ(applied.blocks[6].background, 0x112233u);
    EXPECT_EQ(applied.blocks[6].border, 0x445566u);
    EXPECT_EQ(applied.blocks[6].text, 0x0F0F0Fu);
    EXPECT_EQ(colors.blocks[6].background, 0xAAAAAAu);  // the caller's record is unchanged
    // The watch grid's offsets.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&applied);
    std::uint32_t headerBackground = 0;
    // This pins the byte layout: a field added or reordered ahead of offset 112 fails here.
    std::memcpy(&headerBackground, bytes + 112, 4);
    EXPECT_EQ(headerBackground, 0x112233u);
}

TEST(GridKindNames, FiftyNames)
{
    EXPECT_EQ(GetGridProfileName(0), u"Alert");
    EXPECT_EQ(GetGridProfileName(22), u"NetPostionHistory");
    EXPECT_EQ(GetGridProfileName(44), u"Watch");
    EXPECT_EQ(GetGridProfileName(49), u"NetPosExpiry");
    // An index on either side of 0 to 49 gives an empty name.
    EXPECT_EQ(GetGridProfileName(50), u"");
    EXPECT_EQ(GetGridProfileName(-1), u"");
}
