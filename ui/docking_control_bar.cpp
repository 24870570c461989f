/*
 * Gives docking bars their saved state and reports their focus and closing to the host. Loading
 * and saving work out the bar's section, call the subclass's watch hook, then the bar-state hook,
 * whose result is returned. Gaining focus enters the bar with the host, and closing takes it out.
 * A page holding a bar as a tabbed document hands its focus on, so the bar's own handler does the
 * reporting.
 */
#include "ui/docking_control_bar.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <new>

#include "ui/host_api_table.h"
#include "ui/xml/xml_settings.h"

namespace VRK::UI {

namespace {
// Passes 1 to take the window out and 0 to put it in; without a host function the report is
// dropped.
void ReportFocus(void* window, bool remove)
{
    if (g_HostApiTable.ApplicationFocus != nullptr)
        g_HostApiTable.ApplicationFocus(window, remove ? 1 : 0);
}
}  // namespace

CKORVUDockingControlBar::CKORVUDockingControlBar(QWidget* parent) : QDockWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

CKORVUDockingControlBar::~CKORVUDockingControlBar() = default;

// With prefix "Bars\" and title "Watch" this gives "Bars\Watch\". Without an override, a changed
// title also changes where the state is looked for.
QString CKORVUDockingControlBar::GetSection() const
{
    return m_sectionPrefix + (m_barName.isEmpty() ? GetBarName() : m_barName) + QStringLiteral("\\");
}

// The id follows the fixed 1 in hexadecimal: 300 ends the key with "VRKPControlBar-112c", and -1
// ends it with "VRKPControlBar-1".
QString CKORVUDockingControlBar::FloatRectKey(const QString& section, int id)
{
    if (id == -1)
        return QStringLiteral("%1VRKPControlBar-%2").arg(section).arg(1);
    return QStringLiteral("%1VRKPControlBar-%2%3").arg(section).arg(1).arg(static_cast<unsigned>(id), 0, 16);
}

// The profile name and index are ignored; the section comes from GetSection. The recorded id is
// the bar's own control id, not the id passed in.
bool CKORVUDockingControlBar::LoadState(const QString&, int, int id)
{
    const QString section = GetSection();
    LoadWatchRegistry(section);
    const bool result = LoadBarState(section, 1, id);
    m_recordedId = GetDlgCtrlID();
    return result;
}

bool CKORVUDockingControlBar::SaveState(const QString&, int, int id)
{
    const QString section = GetSection();
    SaveWatchRegistry(section);
    const bool result = SaveBarState(section, 1, id);
    // Docked or maximised bars leave the stored rectangles untouched. Failing to make the key does
    // not change the result.
    if (IsFloatingFrame()) {
        // The bar is the floating window's whole client area.
        const QRect rect(QPoint(0, 0), size());
        const SettingsRect stored{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
        CVRKPRegistrySP holder;
        CVRKPRegistry& registry = holder.Create(false, false);
        if (registry.CreateKey(FloatRectKey(section, id).toStdString())) {
            registry.Write("RectRecentFloat", stored);
            registry.Write("RectRecentDocked", stored);
        }
    }
    return result;
}

bool CKORVUDockingControlBar::LoadBarState(const QString&, int, int) { return true; }

bool CKORVUDockingControlBar::SaveBarState(const QString&, int, int) { return true; }

bool CKORVUDockingControlBar::IsFloatingFrame() const { return isFloating() && !isMaximized(); }

// The removal from the history happens in closeEvent, so other ways of closing the bar report it
// too.
void CKORVUDockingControlBar::OnPressCloseButton() { close(); }

bool CKORVUDockingControlBar::OnTabCloseButton()
{
    ReportFocus(this, true);
    return false;
}

CKORVMDIChildWnd* CKORVUDockingControlBar::OnNewMDITabbedChildWnd()
{
    // Null when the allocation fails, so the caller must check. The page only points at the bar;
    // it is not made the bar's parent here.
    auto* page = new (std::nothrow) CKORVMDIChildWnd();
    if (page != nullptr)
        page->SetTabbedBar(this);
    return page;
}

void CKORVUDockingControlBar::LoadWatchRegistry(QString) {}

void CKORVUDockingControlBar::SaveWatchRegistry(QString) {}

void CKORVUDockingControlBar::focusInEvent(QFocusEvent* event)
{
    QDockWidget::focusInEvent(event);
    ReportFocus(this, false);
}

void CKORVUDockingControlBar::closeEvent(QCloseEvent* event)
{
    // Out of the history first, so the focus goes to the newest window left.
    ReportFocus(this, true);
    QDockWidget::closeEvent(event);
}

CKORVMDIChildWnd::CKORVMDIChildWnd(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

CKORVMDIChildWnd::~CKORVMDIChildWnd() = default;

void CKORVMDIChildWnd::focusInEvent(QFocusEvent* event)
{
    // Without a bar the page keeps the focus itself, and nothing is reported to the host.
    if (m_tabbedBar != nullptr) {
        m_tabbedBar->setFocus();
        return;
    }
    QWidget::focusInEvent(event);
}

}  // namespace VRK::UI
