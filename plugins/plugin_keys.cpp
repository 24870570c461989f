/*
 * Translates between accelerator rows (flags byte and virtual-key code) and Qt key combinations,
 * and turns a table of rows into live shortcuts on the frame. QtKeyOfVirtualKey computes the
 * contiguous code ranges and looks the rest up in kNamedKeys; AcceleratorOfQtKey goes the other
 * way through the same ranges and table, so a change to one direction needs the matching change in
 * the other. The number pad is told apart from the main block by Qt's keypad modifier in both
 * directions. CPluginShortcuts::Apply uses the forward mapping and sends a pressed key's command
 * id to the handler given at construction.
 */
#include "plugins/plugin_keys.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include "base/log/vrk_log.h"

namespace VRK::Plugins {

namespace {

struct KeyPair {
    std::uint16_t VirtualKey;
    Qt::Key Key;
};

// Virtual-key codes that are not plain letters, digits or function keys.
constexpr KeyPair kNamedKeys[] = {
    {0x08, Qt::Key_Backspace},   {0x09, Qt::Key_Tab},       {0x0D, Qt::Key_Return},       {0x13, Qt::Key_Pause},
    {0x1B, Qt::Key_Escape},      {0x20, Qt::Key_Space},     {0x21, Qt::Key_PageUp},       {0x22, Qt::Key_PageDown},
    {0x23, Qt::Key_End},         {0x24, Qt::Key_Home},      {0x25, Qt::Key_Left},         {0x26, Qt::Key_Up},
    {0x27, Qt::Key_Right},       {0x28, Qt::Key_Down},      {0x2C, Qt::Key_Print},        {0x2D, Qt::Key_Insert},
    {0x2E, Qt::Key_Delete},
    {0x6A, Qt::Key_Asterisk},    {0x6B, Qt::Key_Plus},      {0x6D, Qt::Key_Minus},        {0x6E, Qt::Key_Period},
    {0x6F, Qt::Key_Slash},       {0xBA, Qt::Key_Semicolon}, {0xBB, Qt::Key_Equal},        {0xBC, Qt::Key_Comma},
    {0xBD, Qt::Key_Minus},       {0xBE, Qt::Key_Period},    {0xBF, Qt::Key_Slash},        {0xC0, Qt::Key_QuoteLeft},
    {0xDB, Qt::Key_BracketLeft}, {0xDC, Qt::Key_Backslash}, {0xDD, Qt::Key_BracketRight}, {0xDE, Qt::Key_Apostrophe},
};

}  // namespace

int QtKeyOfVirtualKey(std::uint16_t vk)
{
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return vk;                 // Qt's keys of digits and letters are their upper-case character codes
    // 0x65 becomes Qt::Key_5, the same key as '5' (0x35); only the keypad modifier added in
    // QtKeyOfAccelerator keeps them apart.
    if (vk >= 0x60 && vk <= 0x69)  // the number pad's digits
        return Qt::Key_0 + (vk - 0x60);
    // 0x74 gives Qt::Key_F1 + 4, which is F5.
    if (vk >= 0x70 && vk <= 0x87)  // F1 to F24
        return Qt::Key_F1 + (vk - 0x70);
    for (const KeyPair& pair : kNamedKeys)
        if (pair.VirtualKey == vk)
            return pair.Key;
    return Qt::Key_unknown;
}

// Flags 0x0D with code 0x74 give Ctrl+Shift+F5. The kAccelVirtualKey bit is not looked at.
QKeyCombination QtKeyOfAccelerator(std::uint8_t flags, std::uint16_t vk)
{
    const int key = QtKeyOfVirtualKey(vk);
    if (key == Qt::Key_unknown)
        return QKeyCombination();
    Qt::KeyboardModifiers modifiers;
    if (flags & kAccelControl)
        modifiers |= Qt::ControlModifier;
    if (flags & kAccelAlt)
        modifiers |= Qt::AltModifier;
    if (flags & kAccelShift)
        modifiers |= Qt::ShiftModifier;
    // Without this, pad minus (0x6D) and main minus (0xBD) would be one combination, and Apply
    // would drop the second of them as a duplicate.
    if (vk >= 0x60 && vk <= 0x6F)
        modifiers |= Qt::KeypadModifier;
    return QKeyCombination(modifiers, static_cast<Qt::Key>(key));
}

// On failure vk is 0 and flags keeps the caller's value. Qt::Key_Minus gives 0x6D with the keypad
// modifier and 0xBD without it.
bool AcceleratorOfQtKey(QKeyCombination combination, std::uint8_t& flags, std::uint16_t& vk)
{
    const int key = combination.key();
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    vk = 0;
    if (keypad && key >= Qt::Key_0 && key <= Qt::Key_9) {
        vk = static_cast<std::uint16_t>(0x60 + (key - Qt::Key_0));
    } else if (!keypad && ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))) {
        vk = static_cast<std::uint16_t>(key);
    } else if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        vk = static_cast<std::uint16_t>(0x70 + (key - Qt::Key_F1));
    } else {
        // Keys on both the number pad and the main block (minus, period, slash) part by the pad's flag.
        for (const KeyPair& pair : kNamedKeys) {
            const bool padCode = pair.VirtualKey >= 0x60 && pair.VirtualKey <= 0x6F;
            if (pair.Key == key && padCode == keypad) {
                vk = pair.VirtualKey;
                break;
            }
        }
    }
    // Zero serves as the "no match" mark, which works because no range or table row above yields
    // code 0.
    if (vk == 0)
        return false;
    flags = kAccelVirtualKey;
    if (modifiers.testFlag(Qt::ControlModifier))
        flags |= kAccelControl;
    if (modifiers.testFlag(Qt::AltModifier))
        flags |= kAccelAlt;
    if (modifiers.testFlag(Qt::ShiftModifier))
        flags |= kAccelShift;
    return true;
}

std::string AcceleratorKeyText(std::uint8_t flags, std::uint16_t vk)
{
    if (vk == 0)
        return {};
    const QKeyCombination combination = QtKeyOfAccelerator(flags, vk);
    if (combination.key() != Qt::Key_unknown)
        return QKeySequence(combination).toString(QKeySequence::PortableText).toStdString();
    // Reached for codes without a Qt key: flags 0x08 with code 0x6C read "Ctrl+VK_108".
    std::string text;
    if (flags & kAccelControl)
        text += "Ctrl+";
    if (flags & kAccelAlt)
        text += "Alt+";
    if (flags & kAccelShift)
        text += "Shift+";
    return text + "VK_" + std::to_string(vk);
}

CPluginShortcuts::CPluginShortcuts(QWidget* frame, std::function<void(std::uint16_t)> onCommand)
    : m_frame(frame), m_onCommand(std::move(onCommand))
{}

CPluginShortcuts::~CPluginShortcuts()
{
    // The frame is each shortcut's parent and may have deleted it already; the QPointer is then
    // null and the delete does nothing. Deleting the rest here also ends the connections whose
    // lambda holds this object.
    for (const QPointer<QShortcut>& shortcut : m_shortcuts)
        delete shortcut.data();
}

void CPluginShortcuts::Apply(const std::vector<AcceleratorRow>& rows)
{
    for (const QPointer<QShortcut>& shortcut : m_shortcuts)
        delete shortcut.data();
    m_shortcuts.clear();
    // Combinations already taken in this pass, so the first row with a key wins.
    std::set<int> held;
    for (const AcceleratorRow& row : rows) {
        const QKeyCombination key = QtKeyOfAccelerator(row.Flags, row.Key);
        if (key.key() == Qt::Key_unknown) {
            const std::uint32_t code = (static_cast<std::uint32_t>(row.Flags) << 16) | row.Key;
            // The set outlives the call, so applying the table again does not log the same flags
            // and key twice. A row with key 0 is skipped without a log line.
            if (row.Key != 0 && m_loggedUnknown.insert(code).second)
                VRK::Util::CVRKLog::Log(("Shortcut key has no key on this keyboard: " + AcceleratorKeyText(row.Flags, row.Key) +
                                         ", CMD: " + std::to_string(row.CommandId))
                                            .c_str(),
                                        0, "VRK::Plugins::CPluginShortcuts::Apply", __LINE__);
            continue;
        }
        if (!held.insert(key.toCombined()).second)
            continue;
        auto* shortcut = new QShortcut(QKeySequence(key), m_frame);
        // The key works in whichever window of the program is active, not just while the frame has
        // the focus.
        shortcut->setContext(Qt::ApplicationShortcut);
        const std::uint16_t id = row.CommandId;
        // The shortcut is also the connection's context object, so the lambda goes away with it.
        // The id is copied because the row belongs to the caller's table.
        QObject::connect(shortcut, &QShortcut::activated, shortcut, [this, id] {
            if (m_onCommand)
                m_onCommand(id);
        });
        m_shortcuts.push_back(shortcut);
    }
}

}  // namespace VRK::Plugins
