/*
 * Builds the two second-factor dialogs and connects their widgets to the rule objects, which
 * decide whether an answer is good. Text travels from the edits to the rules, which store accepted
 * answers through ISecondFactorAnswers; a refusal comes back as text for the red error line and
 * the dialog stays open. Both dialogs call accept() only after the rules have taken the input. The
 * one-question dialog runs modally from a window message, while the six-question dialog also
 * checks each answer as it loses the focus.
 */
#include "ui/login/second_factor_dialogs.h"

#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "base/session_codes/window_messages.h"
#include "ui/login/dialog_support.h"
#include "ui/message_box.h"

namespace VRK::UI {

namespace {

constexpr int kAnswerWidth = 220;

// The parent owns the label through Qt, so callers keep a plain pointer and never delete it.
QLabel* MakeErrorLine(const QString& text, QWidget* parent)
{
    auto* line = new QLabel(text, parent);
    SetTextColour(line, kNoteRed);
    return line;
}

}  // namespace

// ---- C2FALoginQueDlg ----------------------------------------------------------------------

C2FALoginQueDlg::C2FALoginQueDlg(ISecondFactorAnswers& answers, const std::string& question, QWidget* parent)
    : CKORVUDialog(parent), m_rules(answers)
{
    setWindowTitle(QString());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(6);
    // Both rows are built so that every array slot points at a real widget; the second row is
    // hidden further down.
    for (std::size_t i = 0; i < 2; ++i) {
        m_question[i] = new QLabel(QStringLiteral("Set Rendom Question"), this);
        m_question[i]->setWordWrap(true);
        m_answer[i] = new QLineEdit(this);
        m_answer[i]->setEchoMode(QLineEdit::Password);
        m_answer[i]->setMinimumWidth(kAnswerWidth);
        m_error[i] = MakeErrorLine(i == 0 ? QStringLiteral("Error1") : QStringLiteral("Error2"), this);
        layout->addWidget(m_question[i]);
        layout->addWidget(m_answer[i]);
        layout->addWidget(m_error[i]);
    }
    m_submit = new QPushButton(QStringLiteral("Submit"), this);
    m_submit->setMinimumWidth(90);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_submit);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    TakeEnterFromButtons(this);
    connect(m_submit, &QPushButton::clicked, this, [this] { OnBnClickedSubmit(); });

    // OnInitDialog: the question in green, its error line red; only the first row is used.
    SetTextColour(m_question[0], kNoteGreen);
    m_question[0]->setText(ToQt(question));
    m_question[1]->hide();
    m_answer[1]->hide();
    m_error[1]->hide();
    // The line's placeholder text would read as an error before anything is typed.
    m_error[0]->clear();
    m_answer[0]->setFocus();
}

C2FALoginQueDlg::~C2FALoginQueDlg() = default;

LRESULT C2FALoginQueDlg::AnswerSecondFactor(WPARAM wParam, ISecondFactorAnswers& answers, QWidget* mainWindow)
{
    // The message carries the sender's own request by pointer, so it must stay alive until its
    // text has been read. A null pointer gives an empty question instead of a crash.
    const auto* request = reinterpret_cast<const VRK::Net::SecondFactorRequest*>(wParam);
    C2FALoginQueDlg dialog(answers, request != nullptr ? request->text : std::string(), mainWindow);
    // exec() runs a nested event loop and returns only when the dialog closes. Everything other
    // than accept() counts as Cancel.
    return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void C2FALoginQueDlg::OnBnClickedSubmit()
{
    std::string error;
    // On a refusal the typed text stays in the edit and nothing reaches the answer table, so the
    // user can correct it and submit again.
    if (!m_rules.OnBnClickedSubmit(FromQt(m_answer[0]->text()), error)) {
        m_error[0]->setText(ToQt(error));
        m_answer[0]->setFocus();
        return;
    }
    accept();
}

void C2FALoginQueDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter submits from wherever the focus is and is not passed on; other keys, Escape included,
    // keep the base class's handling.
    if (IsEnterKey(event->key())) {
        OnBnClickedSubmit();
        return;
    }
    CKORVUDialog::keyPressEvent(event);
}

// ---- C2FASecurityQyeDlg ---------------------------------------------------------------------

C2FASecurityQyeDlg::C2FASecurityQyeDlg(ISecondFactorAnswers& answers, QWidget* parent)
    : CKORVUDialog(parent), m_rules(answers)
{
    setWindowTitle(QStringLiteral("2FA Question"));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(4);
    for (std::size_t i = 0; i < kSecondFactorAnswerCount; ++i) {
        // Each question takes two grid rows, the edit above and its error below: i = 2 uses rows 4
        // and 5. The question label spans both.
        const int row = static_cast<int>(i) * 2;
        m_question[i] = new QLabel(QStringLiteral("Que %1").arg(i + 1), this);
        m_answer[i] = new QLineEdit(this);
        m_answer[i]->setEchoMode(QLineEdit::Password);
        m_answer[i]->setMinimumWidth(kAnswerWidth);
        m_error[i] = MakeErrorLine(QStringLiteral("Error %1").arg(i + 1), this);
        grid->addWidget(m_question[i], row, 0, 2, 1, Qt::AlignTop);
        grid->addWidget(m_answer[i], row, 1);
        grid->addWidget(m_error[i], row + 1, 1, Qt::AlignTop);
        // Reserves the error line's height while its label still has text, so that hiding or
        // showing it later does not move the rows below.
        grid->setRowMinimumHeight(row + 1, m_error[i]->sizeHint().height() + 6);
        // The dialog sees an edit lose the focus only through this filter, since that event goes
        // to the edit itself.
        m_answer[i]->installEventFilter(this);
    }
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setMinimumWidth(90);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    TakeEnterFromButtons(this);
    connect(m_save, &QPushButton::clicked, this, [this] { OnBnClickedSave(); });

    // OnInitDialog.
    m_rules.OnInitDialog();
    // The accessors count from 1 and subtract 1 themselves, so this loop must start at 1; 0 would
    // index outside the arrays.
    for (std::size_t n = 1; n <= kSecondFactorAnswerCount; ++n) {
        QuestionLine(n)->setText(ToQt(C2FASecurityQyeRules::QuestionText(n)));
        ErrorLine(n)->hide();
        AnswerEdit(n)->setMaxLength(static_cast<int>(kSecurityAnswerMaxChars));
    }
}

C2FASecurityQyeDlg::~C2FASecurityQyeDlg() = default;

// Used only when an answer loses the focus. A passing answer also hides an error left from an
// earlier check.
bool C2FASecurityQyeDlg::ShowCheck(std::size_t number)
{
    const std::string error = C2FASecurityQyeRules::CheckAnswer(FromQt(AnswerEdit(number)->text()));
    ErrorLine(number)->setText(ToQt(error));
    ErrorLine(number)->setVisible(!error.empty());
    return error.empty();
}

void C2FASecurityQyeDlg::OnKillFocusAnswer(std::size_t number)
{
    // The flag is tested first, so during a refocus ShowCheck does not run and the other answer's
    // error line is left alone. With "ab" in answer 1 and a click into answer 2, only answer 1 is
    // reported.
    if (m_refocusing || ShowCheck(number))
        return;
    // Taking the focus back makes the answer that had it lose it in turn: that one waits.
    m_refocusing = true;
    // The other edit's focus-out arrives inside this call, so the flag has to be set before it and
    // dropped only after it.
    AnswerEdit(number)->setFocus();
    m_refocusing = false;
}

void C2FASecurityQyeDlg::OnBnClickedSave()
{
    std::array<std::string, kSecondFactorAnswerCount> answers;
    for (std::size_t n = 1; n <= answers.size(); ++n)
        answers[n - 1] = FromQt(AnswerEdit(n)->text());
    std::string error;
    // The result is the number of the first bad answer, counted from 1, or 0 once all are stored.
    // Only that answer's error is updated here.
    const std::size_t failed = m_rules.OnBnClickedSave(answers, error);
    if (failed != 0) {
        ErrorLine(failed)->setText(ToQt(error));
        ErrorLine(failed)->show();
        return;
    }
    accept();
}

bool C2FASecurityQyeDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Switching to another window also takes the focus from the edit, but the user has not left
    // the answer, so no check runs then.
    if (event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason) {
        // The visibility test keeps a dialog that is being hidden from checking answers and
        // pulling the focus back.
        for (std::size_t n = 1; n <= kSecondFactorAnswerCount; ++n)
            if (watched == AnswerEdit(n) && isVisible())
                OnKillFocusAnswer(n);
    }
    // The event is passed on after the check, so the edit can still do its own focus-out work.
    return CKORVUDialog::eventFilter(watched, event);
}

void C2FASecurityQyeDlg::keyPressEvent(QKeyEvent* event)
{
    // Both keys are swallowed: Enter must not save six half-filled answers, and Escape must not
    // close the dialog through the base class.
    if (IsEnterKey(event->key()) || event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    CKORVUDialog::keyPressEvent(event);
}

}  // namespace VRK::UI
