#include "app/frame/terms_dialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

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

CDHTMLDialogDlg::CDHTMLDialogDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CDHTMLDialogDlg"));
    setWindowTitle(QStringLiteral("Terms & Condition"));
    setWindowIcon(QApplication::windowIcon());
    m_page = MakePage(this, kTermsPage, "TermsPage");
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
