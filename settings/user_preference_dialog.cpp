/*
 * Shows the notification preferences as a grid of check boxes and sends them when the user saves.
 * The dialog owns the model and builds it before the grid, which keeps a reference to it. The grid
 * draws its rows from the model, and changes travel back two ways: a clicked box goes from the
 * grid to the model through dataChanged, while Space changes the model first and the boxes are
 * then redrawn from it. A flag silences the first path while the grid writes its own cells. Row
 * numbers are the shared key: grid row i stands for model row i.
 */
#include "settings/user_preference_dialog.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyledItemDelegate>

namespace VRK::Settings {

namespace {

// Paints an exchange's header row with the grid's own delegate, in bold.
class CBoldHeaderDelegate final : public QStyledItemDelegate {
public:
    CBoldHeaderDelegate(QAbstractItemDelegate* base, QObject* parent) : QStyledItemDelegate(parent), m_base(base) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem bold(option);
        bold.font.setBold(true);
        // The option carries its metrics apart from its font, so they are made anew; otherwise
        // text would be measured at the regular weight and drawn in bold.
        bold.fontMetrics = QFontMetrics(bold.font);
        m_base->paint(painter, bold, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return m_base->sizeHint(option, index);
    }

private:
    // Borrowed, not deleted here: the delegate the grid had when this one was made, which must
    // outlive it.
    QAbstractItemDelegate* m_base;
};

struct ColumnSpec {
    const char16_t* header;
    int width;
    int align;  // 0 left, 1 right
};
// The position in this table is the column number. FillRows writes its texts into columns 0 and 1
// by number and ShowChecks counts the channels from kChannelColumnFirst, so a new order has to
// change those places too.
constexpr ColumnSpec kColumns[] = {
    {u"Exchange", 80, 0}, {u"Orders", 80, 0},   {u"SMS", 50, 1},      {u"Email", 50, 1},
    {u"PushNotification", 50, 1}, {u"SMS_EOD", 70, 1}, {u"Email_EOD", 70, 0},
};

}  // namespace

// ---- the grid ----------------------------------------------------------------------------------

CUserPreferenceGrid::CUserPreferenceGrid(CUserPreferenceModel& model, QWidget* parent)
    : CKORVUGridCtrl(parent), m_model(model)
{
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    verticalHeader()->setVisible(true);
    // Rows stay in the model's order, which lets a grid row number be used as a model row number.
    EnableHeaderSort(false);
    // Made before FillRows, which installs it on the header rows. setItemDelegateForRow takes no
    // ownership, so the grid is its parent.
    m_boldRows = new CBoldHeaderDelegate(itemDelegate(), this);
    CreateColumns();
    FillRows();
    // A box the user clicks goes to the model.
    connect(GetGridModel(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                // An empty role list means, by Qt's convention, that anything may have changed, so
                // it is let through.
                if (m_filling || (!roles.isEmpty() && !roles.contains(Qt::CheckStateRole)))
                    return;
                for (int row = from.row(); row <= to.row(); ++row)
                    for (int column = from.column(); column <= to.column(); ++column) {
                        const VRK::UI::CVRKPGridRow* gridRow = GetRow(row);
                        const VRK::UI::CVRKPGridItem* item = gridRow ? gridRow->GetItem(column) : nullptr;
                        // A cell with a negative check is passed over; ShowChecks puts 0 or 1 only
                        // into the channel columns of rows that are not headers.
                        if (item != nullptr && item->check >= 0)
                            m_model.SetCheck(row, column, item->check == 1);
                    }
            });
}

CUserPreferenceGrid::~CUserPreferenceGrid() = default;

void CUserPreferenceGrid::CreateColumns()
{
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
        // Never narrower than the header's caption, which would show cut.
        const int caption = horizontalHeader()->fontMetrics().horizontalAdvance(
                                QString::fromStdU16String(kColumns[i].header)) + 12;
        // If the caption of PushNotification measures 98 pixels, the column gets 98 + 12 = 110
        // instead of its 50.
        InsertColumn(i, kColumns[i].header, std::max(kColumns[i].width, caption), -1);
        SetColumnAlign(i, kColumns[i].align);
    }
}

void CUserPreferenceGrid::FillRows()
{
    m_filling = true;
    RemoveAll();
    const auto& rows = m_model.Rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CUserPreferenceModel::Row& row = rows[i];
        VRK::UI::CVRKPGridRow* gridRow = AddRow();
        gridRow->EnsureColumns(static_cast<int>(std::size(kColumns)));
        if (row.header) {
            gridRow->GetItem(0)->SetText(QString::fromStdString(row.exchange));
            setItemDelegateForRow(static_cast<int>(i), m_boldRows);
        } else {
            gridRow->GetItem(1)->SetText(QString::fromUtf8(OutcomeCaption(row.outcome)));
        }
        RowChanged(gridRow);
    }
    // Cleared before ShowChecks, which sets and clears the same flag itself; the flag does not
    // count nested use.
    m_filling = false;
    ShowChecks();
}

// Needs a grid row for each model row, as FillRows leaves them, since the result of GetRow is used
// unchecked.
void CUserPreferenceGrid::ShowChecks()
{
    m_filling = true;
    const auto& rows = m_model.Rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].header)
            continue;
        VRK::UI::CVRKPGridRow* gridRow = GetRow(static_cast<int>(i));
        for (int c = 0; c < kChannelCount; ++c)
            gridRow->GetItem(kChannelColumnFirst + c)->check = rows[i].checks[static_cast<std::size_t>(c)] ? 1 : 0;
        RowChanged(gridRow);
    }
    m_filling = false;
    viewport()->update();
}

bool CUserPreferenceGrid::PreTranslateMessage(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Space)
        return false;
    // Consumed whatever the focused column; only channel columns toggle.
    const QModelIndex focused = GetSortProxy()->mapToSource(currentIndex());
    // The view's indexes belong to the sort proxy, while the model counts source rows and columns,
    // so they are translated first.
    std::vector<std::pair<int, int>> selected;
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
        const QModelIndex source = GetSortProxy()->mapToSource(index);
        selected.emplace_back(source.row(), source.column());
    }
    // With no current cell the column is -1, which is no column of the grid.
    m_model.ToggleSelected(focused.isValid() ? focused.column() : -1, selected);
    ShowChecks();
    return true;
}

void CUserPreferenceGrid::keyPressEvent(QKeyEvent* event)
{
    if (PreTranslateMessage(event))
        return;
    CKORVUGridCtrl::keyPressEvent(event);
}

// ---- the dialog --------------------------------------------------------------------------------

CDlgUserPreference::CDlgUserPreference(UserPreferenceServices services, QWidget* parent)
    : CKORVUDialog(parent), m_services(std::move(services))
{
    setWindowTitle(QString::fromUtf8(kUserPreferenceCaption));
    // The table is moved into the model, so m_services.table is not to be read after this; send
    // and box stay behind for the save.
    m_model = std::make_unique<CUserPreferenceModel>(std::move(m_services.table), m_services.exchanges);
    const QFontMetrics metrics(font());
    // The average width of a letter, rounded: 364 pixels for the 52 letters give 364 / 26 = 14,
    // then (14 + 1) / 2 = 7.
    const int baseX = std::max(
        1,
        (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) /
            2);
    const int baseY = std::max(1, metrics.height());
    // Turns dialog units into pixels, a quarter of baseX across and an eighth of baseY down, cut
    // to whole pixels. With bases 7 and 16, rect(205, 155, 50, 14) lies at 358, 310 and measures
    // 87 by 28.
    const auto rect = [&](int x, int y, int width, int height) {
        return QRect(x * baseX / 4, y * baseY / 8, width * baseX / 4, height * baseY / 8);
    };
    m_grid = new CUserPreferenceGrid(*m_model, this);
    m_grid->SetControlId(1);
    m_grid->setFrameShape(QFrame::Box);
    m_gridRect = rect(6, 6, 303, 143);
    m_grid->setGeometry(m_gridRect);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setProperty("controlId", 607);
    m_save->setDefault(true);
    m_save->setGeometry(rect(205, 155, 50, 14));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setProperty("controlId", 2);
    // Cancel does not become the default button when it takes the focus, so Enter still means
    // Save.
    m_cancel->setAutoDefault(false);
    m_cancel->setGeometry(rect(259, 155, 50, 14));
    // Recorded before the first resize, because resizeEvent works out the layout from these
    // values.
    m_savePos = m_save->pos();
    m_cancelPos = m_cancel->pos();
    m_designSize = rect(0, 0, 317, 173).size();
    setMinimumSize(m_designSize);
    // Wide enough at first for every column without a scroll bar.
    int columns = m_grid->verticalHeader()->sizeHint().width() + 2 * m_grid->frameWidth() + 2;
    for (int i = 0; i < m_grid->GetColumnCount(); ++i)
        columns += m_grid->GetColumnWidth(i);
    // Only the missing width is added: columns of 620 pixels in a grid of 530 make the dialog 90
    // wider, and narrower columns leave it at the design size.
    resize(m_designSize + QSize(std::max(0, columns - m_gridRect.width()), 0));
    setSizeGripEnabled(true);
    connect(m_save, &QPushButton::clicked, this, &CDlgUserPreference::OnBnClickedSave);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    setTabOrder(m_grid, m_save);
    setTabOrder(m_save, m_cancel);
}

CDlgUserPreference::~CDlgUserPreference() = default;

// Growth is measured from the design size and not from the previous size, so repeated resizing
// cannot make the controls drift.
void CDlgUserPreference::resizeEvent(QResizeEvent* event)
{
    CKORVUDialog::resizeEvent(event);
    // The grid grows with the dialog; the buttons follow the bottom-right corner.
    const QSize grown = size() - m_designSize;
    m_grid->setGeometry(m_gridRect.adjusted(0, 0, grown.width(), grown.height()));
    m_save->move(m_savePos + QPoint(grown.width(), grown.height()));
    m_cancel->move(m_cancelPos + QPoint(grown.width(), grown.height()));
}

void CDlgUserPreference::OnBnClickedSave()
{
    // A successful save closes through the same reject() as Cancel, so the dialog's result does
    // not tell the two apart. A failed one leaves the dialog open with the user's boxes as they
    // were set.
    if (m_model->SaveAll(m_services.send)) {
        reject();
        return;
    }
    if (m_services.box != nullptr) {
        VRK::UI::MessageBoxRequest request;
        request.caption = kUserPreferenceCaption;
        request.text = kPreferencesNotSent;
        request.buttonKind = VRK::UI::MB_KIND_OK;
        request.iconKind = VRK::UI::MB_ICON_KIND_STOP;
        m_services.box->Show(this, request);
    }
}

}  // namespace VRK::Settings
