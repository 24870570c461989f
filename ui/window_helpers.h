#pragma once
// The conversion helpers that read a window: the text of an edit, combo box or label as
// text or number, and the docking bar, dialog or tool bar that holds a window.

#include <QWidget>

#include <cstdint>
#include <string>

namespace VRK::UI {

// The window's text: an edit's or combo box's current text, a label's or button's text,
// else its title. UI thread.
std::u16string GetWindowTextString(const QWidget* window);
std::int32_t GetWindowTextInt(const QWidget* window);
double GetWindowTextDouble(const QWidget* window);
std::string GetWindowTextStdString(const QWidget* window);

// The docking bar that holds the window (the window itself included; for a window in the
// page of a bar shown as a tab, that bar), else the dialog,
// else the tool bar; null when none does. Each walk goes up through the parents and stops
// below the main window (given, or any top-level main window), which is never returned.
QWidget* FindHostContainer(QWidget* window, const QWidget* mainWindow = nullptr);

// The bar whose content a tab's page holds (CKORVMDIChildWnd, also a plug-in's build of
// it); null for any other window.
QWidget* TabbedBarOfPage(const QWidget* window);

}  // namespace VRK::UI
