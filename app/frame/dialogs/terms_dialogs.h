#pragma once
// The two pages the log-in shows before the login dialog: the terms of use, accepted on the
// first log-ins, and the regulator's risk disclosure, acknowledged at most once a day. Each
// is our own text in a QTextBrowser. Closing either window by its close box or Escape is a
// refusal; only the page's own button accepts. A broker may serve its own terms page
// ("HtmlLink"): that page, reduced to safe markup, shows in the same view, and only its own
// elements "ButtonOK" and "ButtonCancel" answer.

#include <QDialog>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>

#include "settings/html_link_fetch.h"

class QPushButton;
class QTextBrowser;

namespace VRK::Settings {
class CHtmlLinkPage;
class CPageFetch;
}  // namespace VRK::Settings

namespace VRK::KORV {

struct TermsPageOptions {
    // The broker's page; empty: our own terms.
    std::string htmlLink;
    VRK::Settings::PageFetchOptions fetch;
    // Opens an http or https address in the user's browser; unset: the desktop's handler.
    std::function<bool(const QUrl&)> openOutside;
};

// Thread: the UI thread.
class CDHTMLDialogDlg : public QDialog {
    Q_OBJECT
public:
    // The page the settings name ("HtmlLink" of "config.ini").
    explicit CDHTMLDialogDlg(QWidget* parent = nullptr);
    CDHTMLDialogDlg(QWidget* parent, TermsPageOptions options);
    ~CDHTMLDialogDlg() override;

    QTextBrowser* Page() const { return m_page; }
    QPushButton* AcceptButton() const { return m_accept; }  // "ButtonOK"
    QPushButton* RejectButton() const { return m_reject; }  // "ButtonCancel"

    // The broker's page is shown (or being fetched) in place of ours.
    bool ShowsLinkedPage() const { return m_linked != nullptr; }
    const VRK::Settings::CHtmlLinkPage* LinkedPage() const { return m_linked.get(); }
    // The click on "CheckLink".
    void OnCheckLink();
    // A link of the page was clicked.
    void OnPageLink(const QUrl& link);

signals:
    // The broker's page, or the reason it is missing, is on show.
    void linkedPageShown(bool loaded);

private:
    void ShowBuiltInPage();
    void FetchLinkedPage();
    void OnPageFetched(bool ok, const QByteArray& body, const QString& reason);
    void ShowFailure(const QString& reason);

    TermsPageOptions m_options;
    QUrl m_address;
    std::unique_ptr<VRK::Settings::CHtmlLinkPage> m_linked;
    VRK::Settings::CPageFetch* m_fetch = nullptr;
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
