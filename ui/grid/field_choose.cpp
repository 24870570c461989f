/*
 * Shows a grid's columns as two check lists and turns clicks, ticks and typing into calls on a
 * CFieldChooseRules object, which holds the real state. Construction builds the widgets, lets the
 * rules read the grid, then copies their state into the widgets. Later changes go the same way
 * round: a handler calls the rules, then Sync redraws from them. m_syncing marks the dialog's own
 * writes, so that they are not taken for the user's, and m_checkPending holds off further ticks
 * until the first has been carried out.
 */
#include "ui/grid/field_choose.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>

#include "ui/grid/korvu_grid_ctrl.h"
#include "ui/mask_edit.h"

namespace VRK::UI {

namespace {

// The dialog's size and its controls' places, in dialog units.
constexpr int kDialogWidth = 239;
constexpr int kDialogHeight = 293;
constexpr int MOVE_DOWN_X = 122;
constexpr int HIDDEN_LIST_HEIGHT = 121;
constexpr int CANCEL_X = 127;

// Characters after which the profile edit offers its list again.
const QString& ProfileNameChars()
{
    static const QString chars =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 _-()[]&+,;=@#$%!~'");
    return chars;
}

}  // namespace

// The grid as the rules see it.
class CFieldChoose::GridAccess final : public IFieldChooseGrid {
public:
    explicit GridAccess(CKORVUGridCtrl& grid) : m_grid(grid) {}
    IGridColumns& Columns() override { return m_grid; }
    CColumnProfile& Profile() override { return m_grid.Profile(); }
    std::vector<int> GetColumnOrderArray() const override { return m_grid.GetColumnOrderArray(); }
    void SetColumnOrderArray(const std::vector<int>& order) override { m_grid.SetColumnOrderArray(order); }
    void AdjustLayout() override { m_grid.AdjustLayout(); }
    void OnSaveColumnProfile() override { m_grid.OnSaveColumnProfile(); }
    int GetGridKind() const override { return m_grid.GetGridKind(); }

private:
    CKORVUGridCtrl& m_grid;
};

// m_access is declared before m_rules in the class, so it is built first and destroyed last; the
// rules keep a reference to it. BuildControls has to run before OnInitDialog, which shows, hides
// and fills the widgets made there.
CFieldChoose::CFieldChoose(CKORVUGridCtrl& grid, QWidget* parent, IMessageBox* box)
    : CKORVUDialog(parent),
      m_access(std::make_unique<GridAccess>(grid)),
      m_rules(std::make_unique<CFieldChooseRules>(*m_access, box)),
      m_grid(grid)
{
    setProperty("controlId", static_cast<int>(IDD_FIELD_CHOOSE));
    m_rules->SetOwner(this);
    BuildControls();
    OnInitDialog();
}

// Defined here because the header only names GridAccess, and unique_ptr needs the whole type to
// delete it.
CFieldChoose::~CFieldChoose() = default;

// Blocks in exec until the dialog is accepted or rejected. The delete is needed because the parent
// window would otherwise keep the closed dialog for as long as it lives itself.
int CFieldChoose::Run(CKORVUGridCtrl& grid)
{
    auto* dialog = new CFieldChoose(grid, grid.window());
    const int result = dialog->exec();
    delete dialog;
    grid.setFocus();
    return result;
}

void CFieldChoose::BuildControls()
{
    // Dialog units as the dialog's font measures them.
    const QFontMetrics metrics(font());
    // The average letter width, rounded: the 52 letters' width over 26 is twice the average, and
    // adding 1 before halving rounds it. A width of 390 gives 15, then 16 / 2 = 8 for a true 7.5.
    const int baseX = std::max(
        1,
        (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) /
            2);
    const int baseY = std::max(1, metrics.height());
    // A horizontal unit is a quarter of baseX, a vertical one an eighth of baseY. With 7 and 16, a
    // 50 by 14 button becomes 350 / 4 = 87 by 224 / 8 = 28 pixels.
    const auto place = [&](QWidget* widget, int x, int y, int width, int height) {
        widget->setGeometry(x * baseX / 4, y * baseY / 8, width * baseX / 4, height * baseY / 8);
    };
    const auto button = [&](const QString& caption, int id, int x, int y) {
        auto* made = new QPushButton(caption, this);
        made->setProperty("controlId", id);
        // Buttons in a QDialog are auto-default unless told otherwise, and Enter would press the
        // focused one; with this off, Enter goes to Save, the default button.
        made->setAutoDefault(false);
        place(made, x, y, 50, 14);
        return made;
    };

    setFixedSize(kDialogWidth * baseX / 4, kDialogHeight * baseY / 8);

    m_visibleLabel = new QLabel(QStringLiteral("Visible Columns"), this);
    place(m_visibleLabel, 3, 6, 70, 8);
    m_profileLabel = new QLabel(QStringLiteral("&Profile Name:"), this);
    m_profileLabel->setProperty("controlId", static_cast<int>(IDC_FIELD_PROFILE_LABEL));
    m_profileLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(m_profileLabel, 88, 6, 61, 8);
    m_profileEdit = new CKORVMaskEdit(this);
    m_profileEdit->setProperty("controlId", static_cast<int>(IDC_FIELD_PROFILE_EDIT));
    m_profileEdit->SetValidChars(ProfileNameChars());
    m_profileLabel->setBuddy(m_profileEdit);
    place(m_profileEdit, 152, 4, 83, 12);

    m_visibleList = new QListWidget(this);
    m_visibleList->setProperty("controlId", static_cast<int>(IDC_FIELD_VISIBLE_LIST));
    m_visibleList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    place(m_visibleList, 3, 19, 232, 116);

    m_hiddenLabel = new QLabel(QStringLiteral("Invisible  Columns"), this);
    place(m_hiddenLabel, 3, 141, 62, 8);
    m_hiddenLabel->resize(std::max(m_hiddenLabel->width(), m_hiddenLabel->sizeHint().width()), m_hiddenLabel->height());
    m_moveUp = button(QStringLiteral("Move &Up"), IDC_FIELD_MOVE_UP, 67, 137);
    m_moveDown = button(QStringLiteral("Move &Down"), IDC_FIELD_MOVE_DOWN, MOVE_DOWN_X, 137);
    // The buttons beside the label move right when the font makes the label wider.
    const int shift = std::max(0, m_hiddenLabel->geometry().right() + baseX - m_moveUp->x());
    // Both buttons move by the same amount, which keeps the gap between them. With baseX 7 and
    // Move Up at 117, a label whose right edge is 120 gives 120 + 7 - 117 = 10.
    m_moveUp->move(m_moveUp->x() + shift, m_moveUp->y());
    m_moveDown->move(m_moveDown->x() + shift, m_moveDown->y());
    m_hiddenList = new QListWidget(this);
    m_hiddenList->setProperty("controlId", static_cast<int>(IDC_FIELD_HIDDEN_LIST));
    // Lined up under the visible list.
    place(m_hiddenList, 3, 152, 232, HIDDEN_LIST_HEIGHT);

    m_save = button(QStringLiteral("&Save"), IDC_FIELD_SAVE, 17, 276);
    m_save->setDefault(true);
    m_ok = button(QStringLiteral("&OK"), IDC_FIELD_OK, 72, 276);
    m_cancel = button(QStringLiteral("&Cancel"), IDCANCEL, CANCEL_X, 276);
    m_delete = button(QStringLiteral("Delete"), IDC_FIELD_DELETE, 179, 276);

    connect(m_moveUp, &QPushButton::clicked, this, &CFieldChoose::OnMoveUp);
    connect(m_moveDown, &QPushButton::clicked, this, &CFieldChoose::OnMoveDown);
    connect(m_save, &QPushButton::clicked, this, &CFieldChoose::OnSave);
    connect(m_ok, &QPushButton::clicked, this, &CFieldChoose::OnLoadProfile);
    connect(m_cancel, &QPushButton::clicked, this, &CFieldChoose::OnCancel);
    connect(m_delete, &QPushButton::clicked, this, &CFieldChoose::OnDeleteProfile);
    connect(m_visibleList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!m_syncing)
            m_rules->SelectVisible(row);
    });
    connect(m_hiddenList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!m_syncing)
            m_rules->SelectHidden(row);
    });
    connect(m_visibleList, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* item) { OnItemChanged(m_visibleList, item); });
    connect(m_hiddenList, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* item) { OnItemChanged(m_hiddenList, item); });
    // textChanged fires for setText too, hence the guard. The rules may load the profile just
    // named, so the lists are redrawn after the call.
    connect(m_profileEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_syncing)
            return;  // the dialog's own writes are not the user's
        m_rules->OnProfileNameChange(text.toStdU16String());
        Sync();
    });
    m_profileEdit->FillAutoCompleteList = [this](const QString&, QStringList& list) {
        if (m_syncing)
            return false;
        for (const std::u16string& name : m_rules->OnFillAutoCompleteList(m_profileEdit->text().toStdU16String()))
            list << QString::fromStdU16String(name);
        return true;
    };
}

// For a grid that is not hosted, the profile edit, its label and Delete are hidden while Save and
// OK stay. Sync comes last, as the rules have no lists or name to show before their own
// OnInitDialog.
void CFieldChoose::OnInitDialog()
{
    const bool hosted = m_rules->IsHosted();
    m_profileEdit->setVisible(hosted);
    m_profileLabel->setVisible(hosted);
    m_delete->setVisible(hosted);
    setWindowTitle(QString::fromStdU16String(m_rules->GetTitle()));
    m_rules->OnInitDialog();
    Sync();
}

// clear deletes the old items, so no QListWidgetItem pointer may be kept across a call. A
// selection outside the list, such as -1, leaves no current row.
void CFieldChoose::FillList(QListWidget* list, const std::vector<FieldChooseItem>& items, int selection)
{
    list->clear();
    for (const FieldChooseItem& entry : items) {
        auto* item = new QListWidgetItem(QString::fromStdU16String(entry.text), list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(entry.checked ? Qt::Checked : Qt::Unchecked);
    }
    if (selection >= 0 && selection < list->count())
        list->setCurrentRow(selection);
}

void CFieldChoose::Sync()
{
    m_syncing = true;
    {
        // The list widgets' own signals only: their views still follow every new row.
        const QSignalBlocker visibleBlocker(m_visibleList);
        const QSignalBlocker hiddenBlocker(m_hiddenList);
        FillList(m_visibleList, m_rules->VisibleList(), m_rules->GetVisibleSelection());
        FillList(m_hiddenList, m_rules->HiddenList(), m_rules->GetHiddenSelection());
    }
    // The edit is rewritten only when the rules have written the name themselves. Typing does not
    // raise their count, so the caret stays where the user has it; setText would move it to the
    // end.
    if (m_rules->GetEditWrites() != m_editWritesShown) {
        m_editWritesShown = m_rules->GetEditWrites();
        m_profileEdit->setText(QString::fromStdU16String(m_rules->GetEditText()));
    }
    m_syncing = false;
}

// A further tick that arrives before the queued one has run is dropped here, and the Sync that
// follows draws its item from the rules' state again.
void CFieldChoose::OnItemChanged(QListWidget* list, QListWidgetItem* item)
{
    if (m_syncing || m_checkPending)
        return;
    // Ticking selects the item, as the handlers read the selection.
    const int row = list->row(item);
    if (list == m_visibleList)
        m_rules->SelectVisible(row);
    else
        m_rules->SelectHidden(row);
    // The lists are rebuilt after the item has finished reporting its new state.
    m_checkPending = true;
    // The lambda keeps the list and not the item, because Sync deletes the items; the rules
    // already hold the row. With the dialog as context object, the call is dropped if the dialog
    // is destroyed first.
    QTimer::singleShot(0, this, [this, list] {
        m_checkPending = false;
        if (list == m_visibleList)
            m_rules->OnHideColumn();
        else
            m_rules->OnShowColumn();
        Sync();
    });
}

// Sync runs first so that a name written by the rules is in the edit before the text is focused or
// selected.
void CFieldChoose::Apply(const FieldChooseOutcome& outcome)
{
    Sync();
    if (outcome.focusEdit)
        m_profileEdit->setFocus();
    if (outcome.selectEditText) {
        m_profileEdit->selectAll();  // the caret ends at the name's end, in view
    }
    switch (outcome.close) {
    case FieldChooseOutcome::Close::Accept:
        QDialog::accept();
        break;
    case FieldChooseOutcome::Close::Reject:
        // The base class must be named: a plain reject() would be the override below, which calls
        // OnCancel and so comes back to Apply without end.
        QDialog::reject();
        break;
    case FieldChooseOutcome::Close::Stay:
        break;
    }
}

void CFieldChoose::OnMoveUp()
{
    m_rules->OnMoveUp();
    Sync();
}

void CFieldChoose::OnMoveDown()
{
    m_rules->OnMoveDown();
    Sync();
}

void CFieldChoose::OnSave() { Apply(m_rules->OnSave()); }

void CFieldChoose::OnLoadProfile() { Apply(m_rules->OnLoadProfile()); }

void CFieldChoose::OnDeleteProfile() { Apply(m_rules->OnDeleteProfile()); }

void CFieldChoose::OnCancel() { Apply(m_rules->OnCancel()); }

void CFieldChoose::reject()
{
    // Esc and the window's close button cancel as the Cancel button does.
    OnCancel();
}

}  // namespace VRK::UI
