#pragma once
// The two second-factor dialogs: the one question of the pre-login reply, asked while the
// session's work-pool thread waits in its WM_SHOW_SECOND_FACTOR, and the six fixed
// security questions (built, opened by nothing yet). Their rules decide; the widgets show.

#include <array>

#include "ui/korvu_dialog.h"
#include "ui/login/second_factor_rules.h"
#include "ui/qt_message_target.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace VRK::UI {

// The one-question dialog. Thread: the UI thread; the answer table guards itself.
class C2FALoginQueDlg : public CKORVUDialog {
    Q_OBJECT
public:
    C2FALoginQueDlg(ISecondFactorAnswers& answers, const std::string& question, QWidget* parent = nullptr);
    ~C2FALoginQueDlg() override;

    // The main frame's handler of WM_SHOW_SECOND_FACTOR (wParam: the sender's
    // SecondFactorRequest): runs the dialog modally on the UI thread while the session's
    // thread waits; 1 (OK) once answer 1 is set, 2 (Cancel) when closed unanswered.
    static LRESULT AnswerSecondFactor(WPARAM wParam, ISecondFactorAnswers& answers, QWidget* mainWindow);

    void OnBnClickedSubmit();

    QLabel* QuestionLine() const { return m_question[0]; }
    QLineEdit* AnswerEdit() const { return m_answer[0]; }
    QLabel* ErrorLine() const { return m_error[0]; }
    QPushButton* SubmitButton() const { return m_submit; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    C2FALoginQueRules m_rules;
    std::array<QLabel*, 2> m_question{};
    std::array<QLineEdit*, 2> m_answer{};
    std::array<QLabel*, 2> m_error{};
    QPushButton* m_submit = nullptr;
};

// The six-question dialog. Thread: the UI thread.
class C2FASecurityQyeDlg : public CKORVUDialog {
    Q_OBJECT
public:
    explicit C2FASecurityQyeDlg(ISecondFactorAnswers& answers, QWidget* parent = nullptr);
    ~C2FASecurityQyeDlg() override;

    void OnBnClickedSave();
    // The check of answer n (1 to 6) on leaving it: a bad answer keeps the focus.
    void OnKillFocusAnswer(std::size_t number);

    QLabel* QuestionLine(std::size_t number) const { return m_question[number - 1]; }
    QLineEdit* AnswerEdit(std::size_t number) const { return m_answer[number - 1]; }
    QLabel* ErrorLine(std::size_t number) const { return m_error[number - 1]; }
    QPushButton* SaveButton() const { return m_save; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows or hides answer n's error line; true when the answer passed.
    bool ShowCheck(std::size_t number);

    C2FASecurityQyeRules m_rules;
    std::array<QLabel*, kSecondFactorAnswerCount> m_question{};
    std::array<QLineEdit*, kSecondFactorAnswerCount> m_answer{};
    std::array<QLabel*, kSecondFactorAnswerCount> m_error{};
    QPushButton* m_save = nullptr;
    bool m_refocusing = false;  // a bad answer takes the focus back: the answer it leaves is not checked
};

}  // namespace VRK::UI
