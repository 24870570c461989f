/*
 * Builds and runs a modal dialog that edits one segment's trading hours, days limit and refresh
 * interval. Typing a segment name refreshes the completer's suggestions, and leaving the edit
 * reloads the other widgets from the table. Submit passes the widgets' texts on unparsed, and
 * SubmitDTE turns them into an entry for both the table and the file. The table, the store and the
 * message box are held by reference, so they must outlive the dialog.
 */
#include "positions/reference/dte_dialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QTimeEdit>

#include "positions/reference/interest_rate_rules.h"
#include "ui/message_box.h"

namespace VRK::KORV {

namespace {

// 12-hour clock with AM/PM, no seconds: its text is what Submit stores.
constexpr const char* kPickerFormat = "hh:mm AP";

QTimeEdit* MakePicker(QWidget* parent)
{
    auto* picker = new QTimeEdit(parent);
    // The stored text must read "AM"/"PM" whatever the user's language.
    picker->setLocale(QLocale::c());
    // StoredDTETime splits the picker's text at the blank before AM/PM. Without that blank,
    // "03:30PM" would be stored with no second colon and read back as 03:30 in the morning.
    picker->setDisplayFormat(QString::fromLatin1(kPickerFormat));
    picker->setCalendarPopup(false);
    picker->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    picker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return picker;
}

}  // namespace

CDlgDTECalculation::CDlgDTECalculation(DTETable& table, CDTECalculationProfile& store, ReferenceMasterQuery query,
                                       VRK::UI::IMessageBox& box, QWidget* parent)
    : CKORVUDialog(parent), m_table(table), m_store(store), m_query(std::move(query)), m_box(box)
{
    setWindowTitle(QStringLiteral("DTE Calculation"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Segment :"), this), 0, 0);
    m_segment = new QLineEdit(this);
    m_suggestions = new QStringListModel(this);
    m_completer = new QCompleter(m_suggestions, this);
    m_segment->setCompleter(m_completer);
    layout->addWidget(m_segment, 0, 1, 1, 3);
    layout->addWidget(new QLabel(QStringLiteral("Start Time "), this), 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("Stop Time"), this), 1, 2);
    m_start = MakePicker(this);
    m_stop = MakePicker(this);
    layout->addWidget(m_start, 2, 1);
    layout->addWidget(m_stop, 2, 2);
    layout->addWidget(new QLabel(QStringLiteral("Number of days Reduce :"), this), 3, 0);
    m_days = new QLineEdit(QStringLiteral("1"), this);
    layout->addWidget(m_days, 3, 1);
    layout->addWidget(new QLabel(QStringLiteral("Days"), this), 3, 2);
    layout->addWidget(new QLabel(QStringLiteral("Time Interval :"), this), 4, 0);
    m_interval = new QLineEdit(QStringLiteral("1"), this);
    layout->addWidget(m_interval, 4, 1);
    layout->addWidget(new QLabel(QStringLiteral("Min"), this), 4, 2);
    m_submit = new QPushButton(QStringLiteral("Submit"), this);
    m_submit->setDefault(true);
    layout->addWidget(m_submit, 5, 2, 1, 2, Qt::AlignRight);

    // These hours stand until the segment edit is first left. The interval edit starts at 1, but
    // leaving the edit with a segment that has no entry changes it to 60.
    const DTEDialogValues first = DefaultDTEHours("");
    m_start->setTime(QTime(first.StartHour, first.StartMinute));
    m_stop->setTime(QTime(first.StopHour, first.StopMinute));

    // textEdited is raised by the user's typing and not by setText, so the handler does not call
    // itself. setText moves the cursor to the end, hence the position saved before it and restored
    // after it.
    connect(m_segment, &QLineEdit::textEdited, this, [this](const QString& text) {
        const int cursor = m_segment->cursorPosition();
        m_segment->setText(text.toUpper());
        m_segment->setCursorPosition(cursor);
        QStringList list;
        // The lookup may be unset. The list then stays empty, and setting it still clears the
        // suggestions of the previous text.
        if (m_query.Segments)
            for (const std::string& name : m_query.Segments(text.toUpper().toStdString(), kReferenceListLimit))
                list << QString::fromStdString(name);
        m_suggestions->setStringList(list);
    });
    connect(m_submit, &QPushButton::clicked, this, &CDlgDTECalculation::OnSubmit);
    m_segment->installEventFilter(this);
}

// Replaces the contents of all four other widgets, including anything typed there before, so the
// segment has to be settled first. A segment without an entry shows its default hours with 1 day
// and 60 minutes.
void CDlgDTECalculation::OnSegmentLeft()
{
    const DTEDialogValues values = ShowDTESegment(m_table, m_segment->text().toStdString());
    m_start->setTime(QTime(values.StartHour, values.StartMinute));
    m_stop->setTime(QTime(values.StopHour, values.StopMinute));
    m_days->setText(QString::fromStdString(values.DaysLimit));
    m_interval->setText(QString::fromStdString(values.Interval));
}

bool CDlgDTECalculation::eventFilter(QObject* watched, QEvent* event)
{
    // The event is not consumed here. It goes on to the base class, and the line edit still does
    // its own work on losing the focus.
    if (watched == m_segment && event->type() == QEvent::FocusOut)
        OnSegmentLeft();
    if (watched == m_segment && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // While the completer's popup is open, Enter picks a suggestion, so the text is not yet
        // the final name and is not checked.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(m_completer->popup() != nullptr && m_completer->popup()->isVisible())) {
            const std::string segment = m_segment->text().toStdString();
            // With no lookup set, every name counts as unknown.
            if (!(m_query.HasSegment && m_query.HasSegment(segment))) {
                VRK::UI::MessageBoxRequest request;
                request.caption = kExchangeCaption;
                request.text = kInvalidExchange;
                request.iconKind = VRK::UI::MB_ICON_KIND_NONE;
                m_box.Show(this, request);
                m_segment->selectAll();
                m_segment->setFocus();
                // Consuming the key stops Enter from reaching Submit, the dialog's default button,
                // with an unknown segment.
                return true;
            }
        }
    }
    return CKORVUDialog::eventFilter(watched, event);
}

void CDlgDTECalculation::OnSubmit()
{
    // SubmitDTE fills this with the entry as stored, so the notice shows the stored values and not
    // the widgets' texts.
    DTEEntry entry{};
    const bool written =
        SubmitDTE(m_table, m_store, m_segment->text().toStdString(), m_start->text().toStdString(),
                  m_stop->text().toStdString(), m_days->text().toStdString(), m_interval->text().toStdString(), &entry);
    if (m_notify)
        m_notify(DTESubmitNotice(entry, written));
    // The dialog closes even when the file could not be written: the table already holds the
    // entry, and the notice tells the user of the failure.
    accept();
}

int OpenDTECalculationDialog(DTETable& table, CDTECalculationProfile& store, ReferenceMasterQuery query,
                             VRK::UI::IMessageBox& box, QWidget* parent)
{
    // The dialog lives on the stack and exec blocks until it closes, so the references it holds
    // need to last only for this call. The result is Accepted after a Submit.
    CDlgDTECalculation dialog(table, store, std::move(query), box, parent);
    dialog.SegmentEdit().setFocus();
    return dialog.exec();
}

}  // namespace VRK::KORV
