#pragma once
// What the frame's layout work is given by the program: the dock layout's load and place
// steps, the focus history, the plug-in window ids, the customise dialog's command list and
// the command line. Each may be empty; the frame then does without.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/toolbars/toolbar_customize_rules.h"

namespace VRK::KORV {

struct FrameLayoutServices {
    // The dock manager's LoadState and RestoreDockState.
    std::function<void()> loadDockState;
    std::function<void()> restoreDockState;
    // The focus history: its most recent window, and a window's removal from it.
    std::function<QWidget*()> mostRecentFocus;
    std::function<void(QWidget*)> removeFromFocusHistory;
    // A plug-in's window id of the handle registry to the address it registered.
    std::function<bool(std::uint64_t, const void*&)> resolveWindow;
    // The menu table's commands the customise dialog offers.
    std::function<std::vector<VRK::UI::CustomizeCommand>()> customizeCommands;
    // The program's command line (the placement is left alone when run embedded).
    std::function<std::vector<std::string>()> commandLine;
    // A missing key of bar 538: every command of the menu bar shown.
    std::function<void()> setAllCommandVisibility;
    // The contract selector's box for one of its command ids (null: a plain edit box).
    std::function<QWidget*(int id, const QString& prompt, QWidget* parent)> makeSelectorBox;
};

}  // namespace VRK::KORV
