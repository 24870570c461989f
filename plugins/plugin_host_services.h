#pragma once
// What the plug-in host needs of the rest of the program while plug-ins load and
// register: the session's exchange sets and ids for the start-up replies, the main frame's
// chat pane, accelerator table and timers, the saved shortcut table and the user's
// password check. The composition root implements it whole; a host made without it (a
// test's or a benchmark's) answers as a host with no session and no frame.

#include <cstdint>
#include <string>
#include <vector>

namespace VRK::Plugins {

// One row of an accelerator table: flags byte (0x01 virtual key, 0x04 Shift, 0x08 Ctrl,
// 0x10 Alt), key, command id.
struct AcceleratorRow {
    std::uint8_t Flags = 0;
    std::uint16_t Key = 0;
    std::uint16_t CommandId = 0;
    bool operator==(const AcceleratorRow&) const = default;
};

// Ctrl, Alt, Shift flags and the virtual key: one saved or default shortcut.
struct ShortcutBytes {
    std::uint8_t Ctrl = 0, Alt = 0, Shift = 0, Key = 0;
    bool operator==(const ShortcutBytes&) const = default;
};

// The main frame's part: every method is the program's to implement, so a missing one is a
// compile error, never a silent "nothing".
// Thread: the UI thread, where plug-ins load and register; the implementation says which
// calls may come from elsewhere.
class IPluginFrameServices {
public:
    virtual ~IPluginFrameServices() = default;

    // ---- the main frame; UI thread
    // The chat plug-in is present: the chat flag on and the chat status pane updated.
    virtual void EnableChat() = 0;
    // The frame's current accelerator table, in table order.
    virtual std::vector<AcceleratorRow> FrameAccelerators() = 0;
    // Whether the workspace's keyboard manager exists (it takes merged tables).
    virtual bool HasKeyboardManager() = 0;
    // Replaces the frame's accelerator table.
    virtual void UpdateAcceleratorTable(const std::vector<AcceleratorRow>& rows) = 0;
    virtual void KillTimer(int timerId) = 0;

    // ---- the saved shortcut table (caption -> its shortcuts); UI thread
    virtual bool HasSavedShortcuts() = 0;
    // False when the caption is not in the table; true with an empty list for a caption
    // whose shortcuts were all removed.
    virtual bool FindSavedShortcuts(const std::string& caption, std::vector<ShortcutBytes>& shortcuts) = 0;

    // ---- dialogs; UI thread
    // Shows the password check and tells whether the user typed the login password.
    virtual bool VerifyPassword() = 0;
};

// The whole of what the host needs: the session's part and the frame's. Thread: as its parts.
class IPluginHostServices : public IPluginFrameServices {
public:
    // ---- the session (start-up replies, greeting); any thread
    virtual std::vector<std::string> EnabledExchanges() = 0;   // first set (5068)
    virtual std::vector<std::string> TradableExchanges() = 0;  // second set (5067)
    virtual std::string LoginId() = 0;
    virtual std::string TypedUserId() = 0;
    virtual std::int32_t UserType() = 0;
};

}  // namespace VRK::Plugins
