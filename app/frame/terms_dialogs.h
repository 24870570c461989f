#pragma once
// The two pages the log-in shows before the login dialog: the terms of use, accepted on the
// first log-ins, and the regulator's risk disclosure, acknowledged at most once a day. Each
// is our own text in a QTextBrowser. Closing either window by its close box or Escape is a
// refusal; only the page's own button accepts.

#include <QDialog>

class QPushButton;
class QTextBrowser;

namespace VRK::KORV {

// Thread: the UI thread.
class CDHTMLDialogDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDHTMLDialogDlg(QWidget* parent = nullptr);

    QTextBrowser* Page() const { return m_page; }
    QPushButton* AcceptButton() const { return m_accept; }  // "ButtonOK"
    QPushButton* RejectButton() const { return m_reject; }  // "ButtonCancel"

private:
    QTextBrowser* m_page = nullptr;
    QPushButton* m_accept = nullptr;
    QPushButton* m_reject = nullptr;
};

// Thread: the UI thread.
class CSebiCircular : public QDialog {
    Q_OBJECT
public:
    explicit CSebiCircular(QWidget* parent = nullptr);

    QTextBrowser* Page() const { return m_page; }
    QPushButton* AcceptButton() const { return m_accept; }  // "ButtonOK"

private:
    QTextBrowser* m_page = nullptr;
    QPushButton* m_accept = nullptr;
};

}  // namespace VRK::KORV
