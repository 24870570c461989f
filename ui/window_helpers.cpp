#include "ui/window_helpers.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolBar>

#include "base/text_util.h"
#include "ui/docking_control_bar.h"

namespace VRK::UI {
namespace {

QString WindowText(const QWidget* window)
{
    if (window == nullptr)
        return {};
    if (const auto* edit = qobject_cast<const QLineEdit*>(window))
        return edit->text();
    if (const auto* combo = qobject_cast<const QComboBox*>(window))
        return combo->currentText();
    if (const auto* label = qobject_cast<const QLabel*>(window))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(window))
        return button->text();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(window))
        return plain->toPlainText();
    if (const auto* rich = qobject_cast<const QTextEdit*>(window))
        return rich->toPlainText();
    return window->windowTitle();
}

bool IsMainWindow(const QWidget* window, const QWidget* mainWindow)
{
    if (mainWindow != nullptr)
        return window == mainWindow;
    return window != nullptr && window->isWindow() && qobject_cast<const QMainWindow*>(window) != nullptr;
}

template <class Container>
QWidget* WalkFor(QWidget* window, const QWidget* mainWindow)
{
    for (QWidget* at = window; at != nullptr && !IsMainWindow(at, mainWindow); at = at->parentWidget()) {
        if (qobject_cast<Container*>(at) != nullptr)
            return at;
        if (IsMainWindow(at->parentWidget(), mainWindow))
            break;
    }
    return nullptr;
}

}  // namespace

QWidget* TabbedBarOfPage(const QWidget* window)
{
    // By class name: a plug-in builds the page and the bar from the same source into its
    // own library, and Qt's cast does not take its class for ours.
    if (window == nullptr || !window->inherits("VRK::UI::CKORVMDIChildWnd"))
        return nullptr;
    return static_cast<const CKORVMDIChildWnd*>(window)->GetTabbedBar();
}

std::u16string GetWindowTextString(const QWidget* window)
{
    const QString text = WindowText(window);
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

std::int32_t GetWindowTextInt(const QWidget* window) { return Util::CStringToInt(GetWindowTextString(window)); }

double GetWindowTextDouble(const QWidget* window) { return Util::CStringToDouble(GetWindowTextString(window)); }

std::string GetWindowTextStdString(const QWidget* window) { return WindowText(window).toStdString(); }

QWidget* FindHostContainer(QWidget* window, const QWidget* mainWindow)
{
    if (QWidget* bar = WalkFor<QDockWidget>(window, mainWindow))
        return bar;
    // A bar shown as a tab lends its content to the tab's page and stays hidden; whatever
    // lies in the page still belongs to the bar.
    for (QWidget* at = window; at != nullptr && !IsMainWindow(at, mainWindow); at = at->parentWidget())
        if (QWidget* bar = TabbedBarOfPage(at))
            return bar;
    if (QWidget* dialog = WalkFor<QDialog>(window, mainWindow))
        return dialog;
    return WalkFor<QToolBar>(window, mainWindow);
}

}  // namespace VRK::UI
