/*
 * Shows and edits the interest rates of an exchange's security types in a modeless dialog.
 * InterestRateRules holds the rows; the grid is only a view of them, rebuilt by Refresh after each
 * change. Leaving the exchange edit has the rules take up that exchange, and a committed cell goes
 * to EndEdit. Save first ends an open cell edit and then leaves checking and storing to the rules.
 */
#include "positions/reference/interest_rate_dialog.h"

#include "positions/reference/currency_rules.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>

namespace VRK::KORV {

namespace {

// Column positions shared by the layout, Refresh and the event filter. Only the rate column can be
// edited.
constexpr int kColSecurityType = 0;
constexpr int kColInterestRate = 1;

}  // namespace

CInterestRateGrid::CInterestRateGrid(InterestRateRules& rules, QWidget* parent)
    : CKORVUGridCtrl(parent), m_rules(rules), m_editor(*this, [this](int row, int, const QString& text) {
          // The end value is taken once the edit is committed.
          m_rules.EndEdit(row, text.toStdString());
          // Refresh removes and adds every row, so the current cell is set again afterwards to
          // keep the user on the rate just edited.
          Refresh();
          SetGridCurrentCell(*this, row, kColInterestRate);
      })
{
    SetGridName("InterestRate");
    InsertProfileColumn("colSecurityType", kColSecurityType, u"SecurityType", 84, 0, 1, 0, 0, -1, 0);
    InsertProfileColumn("colInterestRate", kColInterestRate, u"InterestRate", 83, 0, 1, 0, 0, -1, 0);
    ApplyColumnOrder();
    verticalHeader()->setVisible(true);
    // The view's own editing is off; a cell is opened for editing through BeginRateEdit alone.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    installEventFilter(this);
    // Mouse events arrive at the viewport and keys at the grid, so both are watched. The cell
    // editor adds its line edit to the same filter.
    viewport()->installEventFilter(this);
}

void CInterestRateGrid::Refresh()
{
    RemoveAll();
    for (const InterestRateRow& row : m_rules.Rows()) {
        VRK::UI::CVRKPGridRow* gridRow = AddRow();
        gridRow->GetItem(kColSecurityType)->SetText(QString::fromStdString(row.SecurityType));
        double rate = 0.0;
        // A rate that does not parse is shown as the text it is, so the user can see and correct
        // it.
        if (ParseAmount(row.Rate, rate))
            gridRow->GetItem(kColInterestRate)->SetNumber(rate, 2);
        else
            gridRow->GetItem(kColInterestRate)->SetText(QString::fromStdString(row.Rate));
        RowChanged(gridRow);
    }
    AdjustLayout();
}

// The row is a position in m_rules.Rows(), which Refresh follows when it adds the grid's rows. An
// empty start opens the edit with the rate held there; otherwise the start text replaces it.
void CInterestRateGrid::BeginRateEdit(int row, const QString& start)
{
    if (row < 0 || row >= static_cast<int>(m_rules.Rows().size()))
        return;
    m_rules.BeginEdit(row);
    m_editor.Open(row, kColInterestRate,
                  start.isEmpty() ? QString::fromStdString(m_rules.Rows()[static_cast<std::size_t>(row)].Rate) : start,
                  QString::fromLatin1(kRateCharacters));
}

bool CInterestRateGrid::eventFilter(QObject* watched, QEvent* event)
{
    int row = -1, column = 0;
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // While a cell is being edited, Enter and Tab commit and Escape cancels. Other keys are
        // let through to the line edit.
        if (m_editor.IsOpen()) {
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Tab) {
                m_editor.Commit();
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                m_editor.Cancel();
                return true;
            }
            return false;
        }
        // The test for empty text matters: contains() is true for an empty string, so without it
        // Shift or an arrow key would open the edit.
        if (GridCurrentCell(*this, row, column) && column == kColInterestRate &&
            (key->key() == Qt::Key_F2 ||
             (!key->text().isEmpty() && QString::fromLatin1(kRateCharacters).contains(key->text())))) {
            // F2 edits the existing rate, whereas typing "7" opens the edit with "7" in its place.
            BeginRateEdit(row, key->key() == Qt::Key_F2 ? QString() : key->text());
            return true;
        }
    }
    // A press on the grid ends the running edit. The event is not consumed, so the grid can still
    // select the cell pressed.
    if (watched == viewport() && event->type() == QEvent::MouseButtonPress)
        m_editor.Commit();
    // The first press of the double click has normally made the cell under the mouse current, so
    // the current cell is the one to edit.
    if (watched == viewport() && event->type() == QEvent::MouseButtonDblClick && GridCurrentCell(*this, row, column) &&
        column == kColInterestRate) {
        BeginRateEdit(row);
        return true;
    }
    return CKORVUGridCtrl::eventFilter(watched, event);
}

CDLGInterestRate::CDLGInterestRate(InterestRateState& state, ReferenceMasterQuery query, VRK::UI::IMessageBox& box,
                                   QWidget* parent)
    : CKORVUDialog(parent), m_rules(state, std::move(query), box)
{
    setWindowTitle(QStringLiteral("InterestRate"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Exchange :"), this));
    m_exchange = new QLineEdit(this);
    m_suggestions = new QStringListModel(this);
    m_completer = new QCompleter(m_suggestions, this);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_exchange->setCompleter(m_completer);
    top->addWidget(m_exchange, 1);
    layout->addLayout(top);
    m_grid = new CInterestRateGrid(m_rules, this);
    m_grid->SetControlId(kInterestGridPlaceholder);
    m_grid->setFrameShape(QFrame::Box);
    layout->addWidget(m_grid, 1);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    // Push buttons in a QDialog are auto-default, and Enter pressed elsewhere in the dialog could
    // otherwise trigger Save.
    m_save->setAutoDefault(false);
    layout->addWidget(m_save, 0, Qt::AlignRight);

    connect(m_exchange, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The edit is upper-case, as typed.
        const int cursor = m_exchange->cursorPosition();
        // setText raises no textEdited, so this handler does not run again. It does move the
        // cursor to the end, which the next line undoes.
        m_exchange->setText(text.toUpper());
        m_exchange->setCursorPosition(cursor);
        QStringList list;
        for (const std::string& name : m_rules.Suggestions(text.toStdString()))
            list << QString::fromStdString(name);
        m_suggestions->setStringList(list);
    });
    connect(m_save, &QPushButton::clicked, this, &CDLGInterestRate::OnSave);
    m_exchange->installEventFilter(this);
    m_rules.Initialise();
    resize(300, 320);
}

// The rules' answer decides whether Save can be pressed. The grid is refreshed in either case, so
// it shows whatever rows the rules now hold.
void CDLGInterestRate::OnExchangeLeft()
{
    m_save->setEnabled(m_rules.OnExchangeLeft(m_exchange->text().toStdString()));
    m_grid->Refresh();
}

bool CDLGInterestRate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_exchange && event->type() == QEvent::FocusOut) {
        OnExchangeLeft();
        // The line edit must still receive the event to finish losing the focus.
        return false;
    }
    if (watched == m_exchange && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter || key->key() == Qt::Key_Tab) {
            if (m_completer->popup() != nullptr && m_completer->popup()->isVisible())
                return false;  // the completer takes the item
            // A refused exchange keeps the user in the edit with the name selected, ready to be
            // typed over.
            if (!m_rules.CheckExchange(m_exchange->text().toStdString())) {
                m_exchange->selectAll();
                m_exchange->setFocus();
                return true;
            }
            // The key is consumed below and the focus stays, so no FocusOut would load the rates;
            // they are loaded here directly.
            OnExchangeLeft();
            if (!enter)
                m_exchange->setFocus();  // Tab keeps the focus in the exchange edit
            return true;
        }
    }
    return CKORVUDialog::eventFilter(watched, event);
}

void CDLGInterestRate::OnSave()
{
    // A rate still in the cell edit must reach the rules before they save, or the old one would be
    // saved.
    m_grid->EndEdit();
    const InterestRateRules::SaveResult result = m_rules.Save(m_exchange->text().toStdString());
    // Takes the user to the rate that was refused. The grid's rows and the rules' rows share
    // positions, so BadRow can be used as it is.
    if (result == InterestRateRules::SaveResult::BadRate)
        SetGridCurrentCell(*m_grid, m_rules.BadRow(), 1);
}

CDLGInterestRate* OpenInterestRateDialog(InterestRateState& state, ReferenceMasterQuery query,
                                         VRK::UI::IMessageBox& box, QWidget* parent)
{
    auto* dialog = new CDLGInterestRate(state, std::move(query), box, parent);
    // The dialog deletes itself when closed, so the caller must not delete it or use the returned
    // pointer after that. It outlives this call, and the state and the message box must outlive
    // it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    dialog->ExchangeEdit().setFocus();
    return dialog;
}

}  // namespace VRK::KORV
