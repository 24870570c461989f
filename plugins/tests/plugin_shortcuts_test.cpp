// The frame's plug-in shortcuts: one per row Qt can name, each sending its command id.
#include <gtest/gtest.h>

#include <QApplication>
#include <QShortcut>
#include <QWidget>

#include <map>
#include <utility>

#include "plugins/plugin_keys.h"
#include "ui/tests/test_application.h"

namespace VRK::Plugins {
namespace {

TEST(PluginShortcuts, RowsBecomeShortcutsThatSendTheirIds)
{
    UI::Test::App();
    QWidget frame;
    std::vector<std::uint16_t> sent;
    CPluginShortcuts shortcuts(&frame, [&sent](std::uint16_t id) { sent.push_back(id); });
    shortcuts.Apply({{0x09, 0x71, 26500}, {0x01, 0, 26501}, {0x11, 'G', 26502}});
    EXPECT_EQ(shortcuts.Count(), 2u) << "a row without a key Qt can name makes no shortcut";

    const QList<QShortcut*> made = frame.findChildren<QShortcut*>();
    ASSERT_EQ(made.size(), 2);
    EXPECT_EQ(made[0]->key(), QKeySequence(Qt::CTRL | Qt::Key_F2));
    emit made[1]->activated();
    EXPECT_EQ(sent, (std::vector<std::uint16_t>{26502}));

    shortcuts.Apply({});
    EXPECT_EQ(shortcuts.Count(), 0u);
    EXPECT_TRUE(frame.findChildren<QShortcut*>().isEmpty());
}

// Every code with every set of modifiers: known keys go to Qt and back unchanged, and no two
// keys share a text, so comparing texts compares keys.
TEST(PluginKeyTable, EveryCodeMapsBothWaysAndTextsAreEqualExactlyWhenKeysAre)
{
    const std::uint8_t modifierSets[] = {0,
                                         kAccelControl,
                                         kAccelAlt,
                                         kAccelShift,
                                         kAccelControl | kAccelAlt,
                                         kAccelControl | kAccelShift,
                                         kAccelAlt | kAccelShift,
                                         kAccelControl | kAccelAlt | kAccelShift};
    std::map<std::string, std::pair<std::uint8_t, std::uint16_t>> byText;
    int known = 0;
    for (std::uint16_t vk = 1; vk <= 255; ++vk) {
        for (const std::uint8_t modifiers : modifierSets) {
            const std::uint8_t flags = kAccelVirtualKey | modifiers;
            const std::string text = AcceleratorKeyText(flags, vk);
            ASSERT_FALSE(text.empty()) << vk;
            const auto [at, fresh] = byText.emplace(text, std::make_pair(flags, vk));
            EXPECT_TRUE(fresh) << text << " names both " << at->second.second << " and " << vk;
            const QKeyCombination combination = QtKeyOfAccelerator(flags, vk);
            if (combination.key() == Qt::Key_unknown)
                continue;
            ++known;
            std::uint8_t backFlags = 0;
            std::uint16_t backKey = 0;
            ASSERT_TRUE(AcceleratorOfQtKey(combination, backFlags, backKey)) << text;
            EXPECT_EQ(backKey, vk) << text;
            EXPECT_EQ(backFlags, flags) << text;
        }
    }
    EXPECT_GT(known, 0);
    struct Case {
        std::uint8_t flags;
        std::uint16_t vk;
        const char* text;
    } const cases[] = {
        {kAccelVirtualKey | kAccelControl | kAccelAlt | kAccelShift, 'K', "Ctrl+Alt+Shift+K"},
        {kAccelVirtualKey, 0x2C, "Print"},
        {kAccelVirtualKey | kAccelControl, 0x65, "Ctrl+Num+5"},
        {kAccelVirtualKey, 0x6D, "Num+-"},
        {kAccelVirtualKey, 0xBD, "-"},
        {kAccelVirtualKey | kAccelShift, 0xE5, "Shift+VK_229"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AcceleratorKeyText(c.flags, c.vk), c.text);
}

TEST(PluginShortcuts, AKeyBelongsToTheFirstRowHoldingIt)
{
    UI::Test::App();
    QWidget frame;
    std::vector<std::uint16_t> sent;
    CPluginShortcuts shortcuts(&frame, [&sent](std::uint16_t id) { sent.push_back(id); });
    shortcuts.Apply({{0x09, 'B', 26500}, {0x09, 'B', 26501}, {0x01, 0xE5, 26502}, {0x01, 0xE5, 26503}});
    const QList<QShortcut*> made = frame.findChildren<QShortcut*>();
    ASSERT_EQ(made.size(), 1);
    emit made[0]->activated();
    EXPECT_EQ(sent, (std::vector<std::uint16_t>{26500}));
}

}  // namespace
}  // namespace VRK::Plugins
