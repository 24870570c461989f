// The frame's plug-in shortcuts: one per row Qt can name, each sending its command id.
#include <gtest/gtest.h>

#include <QApplication>
#include <QShortcut>
#include <QWidget>

#include "plugins/plugin_keys.h"

namespace VRK::Plugins {
namespace {

TEST(PluginShortcuts, RowsBecomeShortcutsThatSendTheirIds)
{
    int argc = 1;
    char name[] = "plugins_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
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

}  // namespace
}  // namespace VRK::Plugins
