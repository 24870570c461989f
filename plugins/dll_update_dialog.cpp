#include "plugins/dll_update_dialog.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <set>

namespace VRK::Plugins {

namespace {

struct ColumnLayout {
    const char* Caption;
    int Width;
};
constexpr ColumnLayout kColumns[] = {{"DLLName", 150}, {"Version", 100}, {"Latest", 100},
                                     {"Update", 50},   {"Ignore", 50},   {"ErrText", 150}};
const QColor kFailedColour(230, 0, 0);

}  // namespace

CDlgDLLUpdate::CDlgDLLUpdate(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("DLL Update List");
    m_grid = new QTableWidget(this);
    m_grid->setColumnCount(static_cast<int>(std::size(kColumns)));
    for (int i = 0; i < m_grid->columnCount(); ++i) {
        m_grid->setHorizontalHeaderItem(i, new QTableWidgetItem(kColumns[i].Caption));
        m_grid->setColumnWidth(i, kColumns[i].Width);
    }
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->installEventFilter(this);
    auto* update = new QPushButton("Update", this);
    auto* cancel = new QPushButton("Cancel", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(update);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid);
    layout->addLayout(buttons);
    connect(update, &QPushButton::clicked, this, [this] { RequestUpdates(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnBnClickedCancel(); });
    connect(m_grid, &QTableWidget::cellChanged, this, [this](int row, int column) { OnItemChanged(row, column); });
    NowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    resize(620, 320);
}

void CDlgDLLUpdate::Refill()
{
    m_filling = true;
    const auto& rows = m_rows.Rows();
    m_grid->setRowCount(static_cast<int>(rows.size()));
    for (int c = 0; c < m_grid->columnCount(); ++c)
        m_grid->setColumnHidden(c, !m_rows.IsColumnVisible(static_cast<CDllUpdateListRows::Column>(c)));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const auto& row = rows[static_cast<std::size_t>(r)];
        const std::string texts[] = {row.Name, row.Version, row.Latest, "", "", row.ErrText};
        for (int c = 0; c < m_grid->columnCount(); ++c) {
            auto* item = new QTableWidgetItem(QString::fromStdString(texts[c]));
            if (c == CDllUpdateListRows::colUpdate || c == CDllUpdateListRows::colIgnore) {
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
                const bool ticked = c == CDllUpdateListRows::colUpdate ? row.Update : row.Ignore;
                item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
            }
            if (row.Failed && (c == CDllUpdateListRows::colName || c == CDllUpdateListRows::colErrText))
                item->setForeground(kFailedColour);
            m_grid->setItem(r, c, item);
        }
    }
    m_filling = false;
}

void CDlgDLLUpdate::OnItemChanged(int row, int column)
{
    if (m_filling || (column != CDllUpdateListRows::colUpdate && column != CDllUpdateListRows::colIgnore))
        return;
    const bool ticked = m_grid->item(row, column)->checkState() == Qt::Checked;
    m_rows.SetBox(row, static_cast<CDllUpdateListRows::Column>(column), ticked);
    Refill();
}

void CDlgDLLUpdate::RequestUpdates()
{
    if (m_actions != nullptr) {
        if (m_rows.UpdateMode())
            m_actions->RequestUpdates(m_rows.Selection());
        else
            m_actions->SaveIgnoreFlags();
    }
    hide();
}

void CDlgDLLUpdate::OnBnClickedCancel()
{
    if (m_rows.UpdateMode() && m_actions != nullptr)
        m_actions->CancelUpdate();
    m_rows.Clear();
    Refill();
    hide();
}

bool CDlgDLLUpdate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_grid || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers =
        key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (key->key() == Qt::Key_Space) {
        std::set<int> selected;
        for (const QModelIndex& index : m_grid->selectionModel()->selectedIndexes())
            selected.insert(index.row());
        if (m_rows.ToggleIgnore(std::vector<int>(selected.begin(), selected.end()), m_grid->currentColumn()))
            Refill();
        return true;
    }
    if (key->key() == Qt::Key_X && modifiers == Qt::ControlModifier) {
        if (m_actions != nullptr)
            m_actions->ExportCsv();
        return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Delete)
        return true;
    const QString text = key->text();
    if (modifiers == Qt::NoModifier && text.size() == 1 && text[0].unicode() < 128) {
        if (m_typeAhead.OnKey(static_cast<char>(text[0].unicode()), NowMs()).empty())
            return false;
        std::vector<std::string> names;
        for (const auto& row : m_rows.Rows())
            names.push_back(row.Name);
        const int found = m_typeAhead.Find(names, NowMs());
        if (found < 0)
            return false;
        m_grid->setCurrentCell(found, CDllUpdateListRows::colName);
        m_grid->scrollToItem(m_grid->item(found, CDllUpdateListRows::colName));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace VRK::Plugins
