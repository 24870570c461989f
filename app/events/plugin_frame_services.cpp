#include "app/events/plugin_frame_services.h"

#include <algorithm>

#include <QKeySequence>
#include <QMetaObject>
#include <QThread>

#include "app/frame/commands/frame_commands.h"
#include "app/frame/main_frame.h"
#include "ui/posted_call.h"

namespace VRK::KORV {

using VRK::Plugins::AcceleratorRow;

CPluginFrameServices::CPluginFrameServices(CShortcutTables& tables) : m_tables(tables) {}

CPluginFrameServices::~CPluginFrameServices() = default;

void CPluginFrameServices::SetFrame(CMainFrame* frame)
{
    {
        std::lock_guard guard(m_lock);
        m_frame = frame;
    }
    SetShortcutWindow(frame);
    // A chat plug-in that registered before the frame was there still shows.
    if (frame != nullptr && ChatEnabled())
        frame->SessionEvents().UpdateChatPane();
}

void CPluginFrameServices::EnableChat()
{
    m_chatEnabled = true;
    const QPointer<CMainFrame> frame = Frame();
    if (!frame)
        return;
    if (QThread::currentThread() == frame->thread()) {
        frame->SessionEvents().UpdateChatPane();
        return;
    }
    // The pane is the UI thread's; a frame gone by then is skipped.
    VRK::UI::PostCall(frame.data(), [frame] {
        if (frame)
            frame->SessionEvents().UpdateChatPane();
    });
}

QPointer<CMainFrame> CPluginFrameServices::Frame() const
{
    std::lock_guard guard(m_lock);
    return m_frame;
}

void CPluginFrameServices::KillTimer(int timerId)
{
    if (const QPointer<CMainFrame> frame = Frame())
        frame->KillPluginTimer(timerId);
}

bool CPluginFrameServices::VerifyPassword() { return m_passwordCheck && m_passwordCheck(); }

}  // namespace VRK::KORV

namespace VRK::KORV {

void CPluginFrameServices::SetShortcutWindow(QWidget* window)
{
    m_shortcuts.reset();
    m_window = window;
    if (window == nullptr)
        return;
    m_shortcuts = std::make_unique<VRK::Plugins::CPluginShortcuts>(window, [this](std::uint16_t id) {
        if (m_onCommand)
            m_onCommand(id);
    });
    if (!m_table.empty())
        UpdateAcceleratorTable(m_table);
}

std::vector<AcceleratorRow> CPluginFrameServices::FrameOwnRows()
{
    std::vector<AcceleratorRow> rows;
    for (const auto& [id, text] : VRK::KORV::FrameAccelerators()) {
        const QKeySequence sequence = QKeySequence::fromString(QString::fromStdString(text), QKeySequence::PortableText);
        AcceleratorRow row;
        if (sequence.isEmpty() || !VRK::Plugins::AcceleratorOfQtKey(sequence[0], row.Flags, row.Key))
            continue;
        row.CommandId = static_cast<std::uint16_t>(id);
        rows.push_back(row);
    }
    return rows;
}

std::vector<AcceleratorRow> CPluginFrameServices::FrameAccelerators()
{
    return m_table.empty() ? FrameOwnRows() : m_table;
}

void CPluginFrameServices::UpdateAcceleratorTable(const std::vector<AcceleratorRow>& rows)
{
    const std::vector<AcceleratorRow> own = FrameOwnRows();
    std::set<std::uint16_t> ownIds;
    std::vector<AcceleratorRow> table = own;
    for (const AcceleratorRow& row : own)
        ownIds.insert(row.CommandId);
    // The menu bar's actions carry the frame's own keys; a plug-in row of one of them would
    // make Qt fire neither.
    std::vector<AcceleratorRow> plugin;
    for (const AcceleratorRow& row : rows) {
        if (ownIds.count(row.CommandId))
            continue;
        table.push_back(row);
        const bool heldByFrame = std::any_of(own.begin(), own.end(), [&row](const AcceleratorRow& mine) {
            return mine.Key == row.Key && (mine.Flags | 1) == (row.Flags | 1);
        });
        if (!heldByFrame)
            plugin.push_back(row);
    }
    m_table = std::move(table);
    if (m_shortcuts && m_window)
        m_shortcuts->Apply(plugin);
}

bool CPluginFrameServices::HasSavedShortcuts() { return !m_tables.CommandKeys.empty(); }

bool CPluginFrameServices::FindSavedShortcuts(const std::string& caption,
                                              std::vector<VRK::Plugins::ShortcutBytes>& shortcuts)
{
    const auto found = m_tables.CommandKeys.find(caption);
    if (found == m_tables.CommandKeys.end())
        return false;
    shortcuts.clear();
    for (const auto& [number, key] : found->second)
        shortcuts.push_back(VRK::Plugins::ShortcutBytes{key[0], key[1], key[2], key[3]});
    return true;
}

}  // namespace VRK::KORV
