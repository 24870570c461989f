#pragma once
// Accelerator rows as Qt keys: the virtual-key codes plug-ins and saved shortcuts use,
// mapped to Qt keys by a table, the display text of a key, and the frame's shortcuts made
// from a merged accelerator table.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QKeyCombination>
#include <QPointer>
#include <QShortcut>

#include "plugins/plugin_host_services.h"

class QWidget;

namespace VRK::Plugins {

// Flags byte of an accelerator row.
inline constexpr std::uint8_t kAccelVirtualKey = 0x01;
inline constexpr std::uint8_t kAccelShift = 0x04;
inline constexpr std::uint8_t kAccelControl = 0x08;
inline constexpr std::uint8_t kAccelAlt = 0x10;

// The Qt key of a virtual-key code; Qt::Key_unknown for a code the table lacks.
int QtKeyOfVirtualKey(std::uint16_t virtualKey);
// The key with the row's modifiers; an invalid combination for an unknown key.
QKeyCombination QtKeyOfAccelerator(std::uint8_t flags, std::uint16_t virtualKey);
// The way back: the virtual-key code and the row's flags (with kAccelVirtualKey) of a Qt
// key; false for a key the table lacks.
bool AcceleratorOfQtKey(QKeyCombination key, std::uint8_t& flags, std::uint16_t& virtualKey);
// What the user reads for the key ("Ctrl+Shift+F5", "Num+5"): the modifiers "Ctrl", "Alt",
// "Shift" in that order, then the key's name; a code without a Qt key is named "VK_" and
// its decimal code, so two texts are equal exactly when the keys are. "" for code 0.
std::string AcceleratorKeyText(std::uint8_t flags, std::uint16_t virtualKey);

// The frame's plug-in shortcuts: one QShortcut per accelerator row, each sending its
// command id to the frame's command handler. Thread: the UI thread.
class CPluginShortcuts {
public:
    CPluginShortcuts(QWidget* frame, std::function<void(std::uint16_t commandId)> onCommand);
    ~CPluginShortcuts();
    // Replaces the shortcuts with the table's rows. A key belongs to the first row holding
    // it (Qt would fire neither of two equal shortcuts); a row whose key Qt cannot name is
    // skipped and logged once per key.
    void Apply(const std::vector<AcceleratorRow>& rows);
    std::size_t Count() const { return m_shortcuts.size(); }

private:
    QWidget* m_frame;
    std::function<void(std::uint16_t)> m_onCommand;
    std::vector<QPointer<QShortcut>> m_shortcuts;  // the frame may delete them first
    std::set<std::uint32_t> m_loggedUnknown;       // flags and key of rows logged as unknown
};

}  // namespace VRK::Plugins
