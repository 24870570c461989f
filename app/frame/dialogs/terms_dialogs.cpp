#include "app/frame/dialogs/terms_dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "base/app_globals.h"
#include "base/log/vrk_log.h"
#include "settings/html_link_page.h"
#include "settings/safe_page_view.h"

namespace VRK::KORV {

namespace {

const char* const kTermsPage = R"(<html><body id="CDHTMLDialogDlg">
<h3>Terms and conditions of use</h3>
<ol>
<li><b>Use of the terminal.</b> The terminal is licensed to you for your own trading and that of
the clients your broker has authorised you to serve. You may not copy, resell or lend it.</li>
<li><b>Orders.</b> Every order sent from the terminal under your log-in is your order. Check the
price, quantity and contract before you send; the exchange's acceptance is final.</li>
<li><b>Market data.</b> Prices, depth and figures shown are for your information. They may be
delayed or incomplete, and nothing shown is advice to buy or sell.</li>
<li><b>Risk checks.</b> Limits set in the terminal help you, but they do not replace your broker's
checks, and the terminal cannot guarantee that a limit stops every order.</li>
<li><b>Your password.</b> Keep your password and second factor secret. Lock the terminal when you
leave it; report a lost or shared password to your broker at once.</li>
<li><b>Availability.</b> The service may be interrupted by network, exchange or system faults.
Keep another way to reach your broker for urgent orders.</li>
<li><b>Records.</b> Your broker keeps the records of your orders and trades; the terminal's own
files are a convenience and may be cleared.</li>
<li><b>Changes.</b> These terms may change with a new version of the terminal; you will be asked
to accept them again.</li>
</ol>
<p>Choose <b>Accept</b> to continue to the log-in, or <b>Reject</b> to close the terminal.</p>
</body></html>)";

const char* const kCircularPage = R"(<html><head><title>RISK DISCLOSURES ON DERIVATIVES</title></head><body>
<h3>RISK DISCLOSURES ON DERIVATIVES</h3>
<ul>
<li>Nine out of ten individual traders in equity futures and options made net losses.</li>
<li>On average, loss makers registered a net trading loss close to a third of their trading volume.</li>
<li>Over and above the net trading losses, loss makers spent a further part of their net trading
losses as transaction costs.</li>
<li>Those making net trading profits spent between a sixth and a quarter of their profits as
transaction costs.</li>
</ul>
<p>Source: the regulator's study of individual traders in equity derivatives, and its circular
on the disclosure of these figures, as published on the regulator's web site.</p>
</body></html>)";

QTextBrowser* MakePage(QWidget* parent, const char* html, const char* name)
{
    auto* page = new QTextBrowser(parent);
    page->setObjectName(QString::fromLatin1(name));
    // The links open outside, never inside the page.
    page->setOpenExternalLinks(true);
    page->setHtml(QString::fromUtf8(html));
    return page;
}

}  // namespace

CDHTMLDialogDlg::CDHTMLDialogDlg(QWidget* parent) : CDHTMLDialogDlg(parent, TermsPageOptions{}) {}

CDHTMLDialogDlg::CDHTMLDialogDlg(QWidget* parent, TermsPageOptions options)
    : QDialog(parent), m_options(std::move(options))
{
    if (!m_options.openOutside)
        m_options.openOutside = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    setObjectName(QStringLiteral("CDHTMLDialogDlg"));
    setWindowTitle(QStringLiteral("Terms & Condition"));
    setWindowIcon(QApplication::windowIcon());
    auto* view = new VRK::Settings::CSafePageView(this);
    view->setObjectName(QStringLiteral("TermsPage"));
    connect(view, &QTextBrowser::anchorClicked, this, &CDHTMLDialogDlg::OnPageLink);
    m_page = view;
    m_page->setMinimumHeight(450);
    m_accept = new QPushButton(QStringLiteral("Accept"), this);
    m_accept->setObjectName(QStringLiteral("ButtonOK"));
    m_reject = new QPushButton(QStringLiteral("Reject"), this);
    m_reject->setObjectName(QStringLiteral("ButtonCancel"));
    // Return accepts, as the page's default button; Escape is Reject's way out.
    m_accept->setDefault(true);
    m_reject->setAutoDefault(false);
    connect(m_accept, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_reject, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_accept);
    buttons->addWidget(m_reject);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_page, 1);
    layout->addLayout(buttons);
    resize(1010, 550);

    if (m_options.htmlLink.empty()) {
        ShowBuiltInPage();
        return;
    }
    std::string why;
    if (!VRK::Settings::IsAllowedPageAddress(m_options.htmlLink, why)) {
        const std::string line = "HtmlLink \"" + m_options.htmlLink + "\" is " + why + "; our own terms show";
        VRK::Util::CVRKLog::Log(line.c_str(), 0, "VRK::KORV::CDHTMLDialogDlg::OnInitDialog", __LINE__);
        ShowBuiltInPage();
        return;
    }
    // The broker's page answers through its own elements only.
    m_address = QUrl(QString::fromStdString(m_options.htmlLink));
    m_linked = std::make_unique<VRK::Settings::CHtmlLinkPage>(m_options.htmlLink);
    m_accept->setDefault(false);
    m_accept->hide();
    m_reject->hide();
    m_fetch = new VRK::Settings::CPageFetch(m_options.fetch, this);
    connect(m_fetch, &VRK::Settings::CPageFetch::finished, this, &CDHTMLDialogDlg::OnPageFetched);
    FetchLinkedPage();
}

CDHTMLDialogDlg::~CDHTMLDialogDlg() = default;

void CDHTMLDialogDlg::ShowBuiltInPage() { m_page->setHtml(QString::fromUtf8(kTermsPage)); }

void CDHTMLDialogDlg::FetchLinkedPage()
{
    m_page->setHtml(
        QStringLiteral("<p>Loading the terms page from %1 ...</p>").arg(m_address.toString().toHtmlEscaped()));
    m_fetch->Start(m_address);
}

void CDHTMLDialogDlg::OnPageFetched(bool ok, const QByteArray& body, const QString& reason)
{
    if (!ok)
        return ShowFailure(reason);
    std::string why;
    if (!m_linked->Load(body.toStdString(), why))
        return ShowFailure(QString::fromStdString(why));
    for (const std::string& missing : m_linked->MissingElements()) {
        const std::string line = "the terms page from HtmlLink has no element \"" + missing + "\"" +
                                 (missing == VRK::Settings::kButtonOkId ? "; only closing answers it (a refusal)" : "");
        VRK::Util::CVRKLog::Log(line.c_str(), 0, "VRK::KORV::CDHTMLDialogDlg::OnInitDialog", __LINE__);
    }
    m_page->setHtml(QString::fromStdString(m_linked->Html()));
    emit linkedPageShown(true);
}

void CDHTMLDialogDlg::ShowFailure(const QString& reason)
{
    const std::string line = "the terms page from HtmlLink did not load: " + reason.toStdString();
    VRK::Util::CVRKLog::Log(line.c_str(), 0, "VRK::KORV::CDHTMLDialogDlg::OnInitDialog", __LINE__);
    m_page->setHtml(
        QStringLiteral("<h3>The terms page could not be loaded</h3><p>%1</p><p><a href=\"%2\">Try again</a></p>"
                       "<p>Closing this window refuses the terms.</p>")
            .arg(reason.toHtmlEscaped(), VRK::Settings::HookLink(VRK::Settings::kRetryHook)));
    emit linkedPageShown(false);
}

void CDHTMLDialogDlg::OnCheckLink()
{
    if (m_linked != nullptr && m_linked->OnCheckLink())
        m_page->setHtml(QString::fromStdString(m_linked->Html()));
}

void CDHTMLDialogDlg::OnPageLink(const QUrl& link)
{
    using VRK::Settings::PageAction;
    const QUrl target = link.isRelative() && m_address.isValid() ? m_address.resolved(link) : link;
    switch (VRK::Settings::DecidePageClick(target)) {
    case PageAction::Accept:
        if (m_linked != nullptr)
            accept();
        break;
    case PageAction::Reject:
        if (m_linked != nullptr)
            reject();
        break;
    case PageAction::CheckLink:
        OnCheckLink();
        break;
    case PageAction::Retry:
        if (m_fetch != nullptr)
            FetchLinkedPage();
        break;
    case PageAction::OpenOutside:
        m_options.openOutside(target);
        break;
    case PageAction::None:
        break;
    }
}

CSebiCircular::CSebiCircular(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CSebiCircular"));
    setWindowTitle(QStringLiteral("Risk Disclosure"));
    setWindowIcon(QApplication::windowIcon());
    m_page = MakePage(this, kCircularPage, "CircularPage");
    m_accept = new QPushButton(QStringLiteral("I Understand"), this);
    m_accept->setObjectName(QStringLiteral("ButtonOK"));
    m_accept->setDefault(true);
    connect(m_accept, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_accept);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_page, 1);
    layout->addLayout(buttons);
    resize(905, 505);
    if (parent != nullptr)
        move(parent->geometry().center() - rect().center());
}

}  // namespace VRK::KORV
