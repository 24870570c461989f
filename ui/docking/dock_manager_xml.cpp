/*
 * Keeps the docking panes by id and carries their layout to and from the saved profile. SaveState
 * gathers the main window's state bytes, the auto-hidden, floating and hidden tabbed panes into
 * one record and writes it. Loading takes two steps: LoadState reads and checks the record, and
 * RestoreDockState then applies it. A pane registered after the second step is placed from the
 * same record, and LoadedLayoutState can tell what the record says of an id before its pane
 * exists.
 */
#include "ui/docking/dock_manager_xml.h"

#include <QDockWidget>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "base/log/vrk_log.h"
#include "ui/docking_control_bar.h"

namespace VRK::UI {

namespace {
void LogDock(const std::string& text, const char* where, int line)
{
    VRK::Util::CVRKLog::Log(text.c_str(), 0, where, line);
}
// Lets a pane save or load its own state under the profile, by the method's name: the cast
// to the host's docking bar fails for a plug-in's bar (its own build of the class is another
// class to the host), so every pane with the method is reached alike.
void CallPaneState(QDockWidget* pane, const char* method)
{
    const QString profile = QString::fromLatin1(kDockManagerProfile);
    // The lookup compares text, so the signature has to be in Qt's normalised form, without
    // spaces. A pane lacking the method is passed over silently; the log line below tells of a
    // call that could not be made, not of one that returned false.
    const QByteArray signature = QByteArray(method) + "(QString,int,int)";
    if (pane->metaObject()->indexOfMethod(signature.constData()) < 0)
        return;
    bool done = false;
    if (!QMetaObject::invokeMethod(pane, method, Qt::DirectConnection, Q_RETURN_ARG(bool, done),
                                   Q_ARG(QString, profile), Q_ARG(int, -1), Q_ARG(int, -1)))
        LogDock(std::string("the pane ") + pane->objectName().toStdString() + " refused its " + method,
                "VRK::UI::CallPaneState", __LINE__);
}

}  // namespace

// The sources are tried in order: the bar's own id, the controlId property, then an object name
// that is a number, as RegisterPane sets it. A name such as "Tools" ends as -1, which means no id.
int PaneControlId(const QWidget* pane)
{
    if (pane == nullptr)
        return -1;
    if (const auto* bar = qobject_cast<const CKORVUDockingControlBar*>(pane);
        bar != nullptr && bar->GetDlgCtrlID() != -1)
        return bar->GetDlgCtrlID();
    bool ok = false;
    const int property = pane->property("controlId").toInt(&ok);
    if (ok)
        return property;
    const int named = pane->objectName().toInt(&ok);
    return ok ? named : -1;
}

CVRKPDockManagerXML::CVRKPDockManagerXML(QMainWindow& frame)
    : QObject(&frame), m_frame(frame), m_autoHide(new CAutoHideStrips(frame))
{}

CVRKPDockManagerXML::~CVRKPDockManagerXML() = default;

QVector<QRect> CVRKPDockManagerXML::ScreenAreas() const
{
    if (m_screenAreas)
        return m_screenAreas();
    QVector<QRect> areas;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        areas.append(primary->availableGeometry());
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            areas.append(screen->availableGeometry());
    }
    return areas;
}

void CVRKPDockManagerXML::RegisterPane(QDockWidget* pane, int id)
{
    if (pane == nullptr || id == -1)
        return;
    // QMainWindow matches panes to its state bytes by object name, so the id as text is the key
    // that saveState, restoreDockWidget and the probe in LoadedLayoutState share.
    pane->setObjectName(QString::number(id));
    if (pane->property("controlId").isNull())
        pane->setProperty("controlId", id);
    m_panes[id] = pane;
    auto* title = new CDockTitleBar(pane);
    pane->setTitleBarWidget(title);
    connect(title, &CDockTitleBar::autoHideClicked, this,
            [this, pane] { m_autoHide->SetAutoHide(pane, m_frame.dockWidgetArea(pane)); });
    connect(title, &CDockTitleBar::maximiseClicked, this, [this, pane] { ToggleMaximised(pane); });
    connect(title, &CDockTitleBar::doubleClicked, this, [this, pane] { OnCaptionDoubleClick(pane); });
    connect(title, &CDockTitleBar::tabbedDocumentClicked, this, [this, pane] { emit tabbedDocumentRequested(pane); });
    connect(pane, &QDockWidget::topLevelChanged, this, [this, pane](bool floating) {
        // Docking forgets the rectangle from before maximising, so a pane that floats again does
        // not count as maximised.
        if (!floating)
            m_normalRects.erase(pane);
        RefreshCaption(pane);
    });
    RefreshCaption(pane);
    // The layout has already been restored, so this pane came too late for it: it takes its
    // placeholder in the window, then its floating, tabbed or auto-hide place. Panes registered
    // earlier wait for RestoreDockState.
    if (m_restored && m_loaded) {
        m_frame.restoreDockWidget(pane);
        PlacePane(pane, *m_loaded);
    }
}

QDockWidget* CVRKPDockManagerXML::FindBarByID(int id) const
{
    auto it = m_panes.find(id);
    return it != m_panes.end() ? it->second.data() : nullptr;
}

std::vector<QDockWidget*> CVRKPDockManagerXML::Panes() const
{
    std::vector<QDockWidget*> panes;
    for (const auto& [id, pane] : m_panes) {
        if (pane != nullptr)
            panes.push_back(pane);
    }
    return panes;
}

void CVRKPDockManagerXML::ApplySwitches(const DockingSwitches& switches)
{
    m_switches = switches;
    m_autoHide->SetSwitches(switches);
    // The maximise button depends on the switches, so captions already made are refreshed.
    for (QDockWidget* pane : Panes())
        RefreshCaption(pane);
}

void CVRKPDockManagerXML::RefreshCaption(QDockWidget* pane)
{
    if (auto* title = qobject_cast<CDockTitleBar*>(pane->titleBarWidget()))
        title->Refresh(ShowsMaximiseButton(pane->isFloating(), m_switches), IsMaximised(pane));
}

void CVRKPDockManagerXML::OnCaptionDoubleClick(QDockWidget* pane)
{
    if (DecideCaptionDoubleClick(pane->isFloating(), m_switches) == CaptionDoubleClick::ToggleMaximised)
        ToggleMaximised(pane);
    else
        pane->setFloating(!pane->isFloating());
}

void CVRKPDockManagerXML::SetHiddenTabbed(QDockWidget* pane, bool hidden)
{
    const int id = PaneControlId(pane);
    if (id == -1)
        return;
    if (hidden)
        m_hiddenTabbed.insert(id);
    else
        m_hiddenTabbed.erase(id);
}

bool CVRKPDockManagerXML::IsHiddenTabbed(const QDockWidget* pane) const
{
    return m_hiddenTabbed.count(PaneControlId(pane)) != 0;
}

// A pane counts as maximised exactly while m_normalRects holds its earlier rectangle; there is no
// separate flag to keep in step.
bool CVRKPDockManagerXML::IsMaximised(const QDockWidget* pane) const { return m_normalRects.count(pane) != 0; }

void CVRKPDockManagerXML::ToggleMaximised(QDockWidget* pane)
{
    if (pane == nullptr || !pane->isFloating())
        return;
    auto it = m_normalRects.find(pane);
    if (it != m_normalRects.end()) {
        const QRect normal = it->second;
        m_normalRects.erase(it);
        pane->setGeometry(normal);
    } else {
        const QRect normal = pane->geometry();
        m_normalRects[pane] = normal;
        pane->setGeometry(MaximisedRect(normal, ScreenAreas()));
    }
    RefreshCaption(pane);
}

DockManagerRecord CVRKPDockManagerXML::Capture() const
{
    DockManagerRecord record;
    const QByteArray state = m_frame.saveState(kDockLayoutFormat);
    record.mainWindowState.assign(state.begin(), state.end());
    record.autoHidden = m_autoHide->Records([](const QDockWidget* pane) { return PaneControlId(pane); });
    for (const auto& [id, pane] : m_panes) {
        if (pane == nullptr || !pane->isFloating() || m_autoHide->IsAutoHidden(pane))
            continue;
        FloatingRecord floating;
        floating.barId = id;
        floating.rect = ToSettingsRect(pane->geometry());
        auto normal = m_normalRects.find(pane.data());
        floating.maximized = normal != m_normalRects.end() ? 1 : 0;
        floating.normalRect = ToSettingsRect(floating.maximized ? normal->second : pane->geometry());
        // isHidden tells of the pane's own hiding, so a pane is still saved as visible while the
        // main window itself is not showing.
        floating.visible = pane->isHidden() ? 0 : 1;
        record.floating.push_back(floating);
    }
    record.hiddenTabbed.assign(m_hiddenTabbed.begin(), m_hiddenTabbed.end());
    return record;
}

bool CVRKPDockManagerXML::SaveState()
{
    CVRKPRegistrySP holder;
    CVRKPRegistry& registry = holder.Create(false, false);
    // The old keys go first: the panes then write their own state under the same profile, and a
    // later delete would lose it.
    registry.DeleteKey(kDockManagerProfile);
    registry.DeleteKey(kPluginPanesKey);
    for (QDockWidget* pane : Panes())
        CallPaneState(pane, "SaveState");
    if (!WriteDockManagerRecord(registry, Capture())) {
        LogDock("the docking layout could not be written", "VRK::UI::CVRKPDockManagerXML::SaveState", __LINE__);
        return false;
    }
    return true;
}

bool CVRKPDockManagerXML::LoadState()
{
    // Set before anything can fail, so that LoadedLayoutState answers Lacks after a failed load
    // and NotLoaded when none was tried. Dropping the earlier record keeps a failed load from
    // leaving an old layout in use.
    m_loadRan = true;
    m_loaded.reset();
    m_restored = false;
    for (QDockWidget* pane : Panes())
        CallPaneState(pane, "LoadState");
    CVRKPRegistrySP holder;
    DockManagerRecord record;
    if (!ReadDockManagerRecord(holder.Create(false, true), record))
        return false;
    if (record.formatVersion != kDockLayoutFormat) {
        LogDock("the workspace's docking layout is of format " + std::to_string(record.formatVersion) + ", not " +
                    std::to_string(kDockLayoutFormat) + ": the layout stays as built",
                "VRK::UI::CVRKPDockManagerXML::LoadState", __LINE__);
        return false;
    }
    m_loaded = std::move(record);
    return true;
}

LayoutPaneState CVRKPDockManagerXML::LoadedLayoutState(int id) const
{
    if (!m_loadRan)
        return LayoutPaneState::NotLoaded;
    if (!m_loaded || id == -1)
        return LayoutPaneState::Lacks;
    const DockManagerRecord& record = *m_loaded;
    // A tabbed document's pane is hidden as a dock but shown as its tab.
    if (std::find(record.hiddenTabbed.begin(), record.hiddenTabbed.end(), id) != record.hiddenTabbed.end())
        return LayoutPaneState::Shows;
    for (const AutoHideRecord& hidden : record.autoHidden) {
        if (hidden.barId == id)
            return hidden.visible != 0 ? LayoutPaneState::Shows : LayoutPaneState::Hides;
    }
    for (const FloatingRecord& floating : record.floating) {
        if (floating.barId == id)
            return floating.visible != 0 ? LayoutPaneState::Shows : LayoutPaneState::Hides;
    }
    // A docked pane is known only to the window's own state bytes. A window of our own without
    // panes reads them, keeping a placeholder for every pane they name: a pane of that name
    // made afterwards takes its placeholder's place and visibility, or finds none.
    const QByteArray state(reinterpret_cast<const char*>(record.mainWindowState.data()),
                           static_cast<qsizetype>(record.mainWindowState.size()));
    if (state.isEmpty())
        return LayoutPaneState::Lacks;
    QMainWindow reader;
    reader.setAttribute(Qt::WA_DontShowOnScreen);
    if (!reader.restoreState(state, kDockLayoutFormat))
        return LayoutPaneState::Lacks;
    auto* probe = new QDockWidget(&reader);
    probe->setAttribute(Qt::WA_DontShowOnScreen);
    probe->setObjectName(QString::number(id));
    if (!reader.restoreDockWidget(probe))
        return LayoutPaneState::Lacks;
    // The helper window is never shown, so isVisible would be false either way; isHidden gives the
    // pane's own flag from the saved state.
    return probe->isHidden() ? LayoutPaneState::Hides : LayoutPaneState::Shows;
}

// The three parts work by id and apart from one another, so a record with one kind of entry makes
// just that part act; RestoreDockState relies on this.
void CVRKPDockManagerXML::PlacePane(QDockWidget* pane, const DockManagerRecord& record)
{
    const int id = PaneControlId(pane);
    if (std::find(record.hiddenTabbed.begin(), record.hiddenTabbed.end(), id) != record.hiddenTabbed.end()) {
        m_hiddenTabbed.insert(id);
        pane->hide();
    }
    for (const FloatingRecord& floating : record.floating) {
        if (floating.barId != id)
            continue;
        // The pane has to float before it gets a geometry, as the main window's layout sets the
        // place of a docked one.
        if (!pane->isFloating())
            pane->setFloating(true);
        const QVector<QRect> areas = ScreenAreas();
        // The screens may have changed since the layout was saved, so saved rectangles go through
        // BringOnScreen with the present areas.
        const QRect normal = BringOnScreen(ToQRect(floating.normalRect), areas);
        if (floating.maximized != 0) {
            // With the normal rectangle stored, IsMaximised holds for the caption refresh below
            // and ToggleMaximised can go back to it.
            m_normalRects[pane] = normal;
            pane->setGeometry(MaximisedRect(normal, areas));
        } else {
            pane->setGeometry(BringOnScreen(ToQRect(floating.rect), areas));
        }
        pane->setVisible(floating.visible != 0);
        RefreshCaption(pane);
    }
    for (const AutoHideRecord& hidden : record.autoHidden) {
        if (hidden.barId != id)
            continue;
        m_autoHide->SetAutoHide(pane, AreaOf(hidden.alignment));
        // The size can be set only once SetAutoHide has made the entry; an empty saved size leaves
        // the entry's own.
        m_autoHide->SetPanelSize(pane, ToQRect(hidden.rect).size());
    }
}

void CVRKPDockManagerXML::RestoreDockState()
{
    if (!m_loaded)
        return;
    // Panes still on a strip would be skipped by SetAutoHide and keep their old side, so they are
    // docked back first.
    m_autoHide->PinAll();
    const QByteArray state(reinterpret_cast<const char*>(m_loaded->mainWindowState.data()),
                           static_cast<qsizetype>(m_loaded->mainWindowState.size()));
    // A refusal is logged and the rest goes on, since floating, tabbed and auto-hidden panes have
    // their own records.
    if (!state.isEmpty() && !m_frame.restoreState(state, kDockLayoutFormat))
        LogDock("the main window refused the saved docking state", "VRK::UI::CVRKPDockManagerXML::RestoreDockState",
                __LINE__);
    m_hiddenTabbed.clear();
    // Auto-hidden panes go onto their strips in their saved order.
    std::vector<AutoHideRecord> order = m_loaded->autoHidden;
    // SetAutoHide adds its button at the end of the strip, so the order must rise within a side:
    // two left panes saved with 1 and 0 are placed as 0, then 1.
    std::stable_sort(order.begin(), order.end(), [](const AutoHideRecord& a, const AutoHideRecord& b) {
        return a.alignment != b.alignment ? a.alignment < b.alignment : a.order < b.order;
    });
    DockManagerRecord placing = *m_loaded;
    placing.autoHidden = order;
    for (const AutoHideRecord& hidden : order) {
        // An id with no pane yet is passed over; RegisterPane places it when the pane arrives.
        if (QDockWidget* pane = FindBarByID(hidden.barId)) {
            DockManagerRecord one;
            one.autoHidden = {hidden};
            PlacePane(pane, one);
        }
    }
    // The strips are filled by now, so this second pass deals with the tabbed and floating panes.
    placing.autoHidden.clear();
    for (QDockWidget* pane : Panes())
        PlacePane(pane, placing);
    m_autoHide->UpdateStrips();
    m_restored = true;
}

}  // namespace VRK::UI
