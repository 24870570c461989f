#pragma once
// The five File-menu commands whose items the saved menu can leave out, and the flags that
// say which of them stay. All false at start; the menu bar's saved-menu load sets its own.

namespace VRK::UI {

inline constexpr int kVisibleLogIn = 32971;
inline constexpr int kVisibleLogOut = 32972;
inline constexpr int kVisibleChange2FAPassword = 33832;
inline constexpr int kVisibleWorkspaceSave = 32989;
inline constexpr int kVisibleExit = 57665;

// Thread: UI only; no lock.
struct CommandVisibility {
    bool LogIn = false;
    bool LogOut = false;
    bool Change2FAPassword = false;
    bool WorkspaceSave = false;
    bool Exit = false;

    void SetAllCommandVisibility();
    // Sets the flag of one of the five commands; any other id changes nothing.
    void MarkCommandVisible(int id);
    // The flag of one of the five; true for every other id.
    bool IsVisible(int id) const;
};

}  // namespace VRK::UI
