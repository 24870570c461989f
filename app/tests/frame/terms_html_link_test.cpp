// The broker's terms page ("HtmlLink") in the terms dialog, against a loopback https server
// with the test authority: only the page's own elements answer, "CheckLink" works on
// "LinkCP", scripts and "javascript:" links do nothing, and a page that does not come shows
// why and refuses on close.

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "app/frame/dialogs/terms_dialogs.h"
#include "app/tests/frame/the_app.h"
#include "platform/tests/temp_folder.h"
#include "settings/html_link_page.h"
#include "tools/test_certificates.h"
#include "ui/tests/ui_test_support.h"

namespace VRK::KORV {
namespace {

struct Answer {
    int status = 200;
    QByteArray type = "text/html; charset=utf-8";
    QByteArray body;
    QByteArray location;
};

// An https server on 127.0.0.1 answering each path from a table. Thread: the test's.
class PageServer final : public QObject {
public:
    PageServer(const std::string& certFile, const std::string& keyFile)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate::fromPath(QString::fromStdString(certFile)).value(0));
        QFile key(QString::fromStdString(keyFile));
        key.open(QIODevice::ReadOnly);
        tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem));
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(tls);
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                Serve(socket);
        });
    }

    bool Listening() const { return m_server.isListening(); }
    std::string Address(const char* path) const
    {
        return "https://127.0.0.1:" + std::to_string(m_server.serverPort()) + path;
    }
    std::map<QByteArray, Answer> pages;
    int requests = 0;

private:
    void Serve(QTcpSocket* socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (!buffer->contains("\r\n\r\n"))
                return;
            ++requests;
            const QByteArray path = buffer->split(' ').value(1);
            const auto found = pages.find(path);
            const Answer answer = found != pages.end() ? found->second : Answer{404, "text/html", "<p>missing</p>", {}};
            QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) +
                              (answer.status == 200 ? " OK" : " Other") + "\r\nContent-Type: " + answer.type +
                              "\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
                              "\r\nConnection: close\r\n";
            if (!answer.location.isEmpty())
                head += "Location: " + answer.location + "\r\n";
            socket->write(head + "\r\n" + answer.body);
            socket->disconnectFromHost();
        });
    }

    QSslServer m_server;
};

const char* const kBrokerPage = R"HTML(<html><body>
<h2>Broker terms</h2>
<script>document.getElementById('ButtonOK').click(); window.close();</script>
<div id="LinkCP">none</div>
<p>Then <b id="LinkCP">second</b>.</p>
<p><a href="javascript:document.getElementById('ButtonOK').click()">run me</a>
<a href="https://broker.example/full">full terms</a></p>
<button id="ButtonOK" onclick="alert(1)">Agree</button>
<input id="ButtonCancel" type="button" value="Disagree">
<a id="CheckLink" href="#">Switch link</a>
<div id="Plain">plain block</div>
</body></html>)HTML";

// Saves the dialog as shown when KORVU_SHOTS_DIR names a folder (a look at the page).
void Capture(QDialog& dialog, const char* name)
{
    const char* folder = std::getenv("KORVU_SHOTS_DIR");
    if (folder == nullptr || *folder == '\0')
        return;
    std::filesystem::create_directories(folder);
    dialog.show();
    for (int i = 0; i < 20; ++i)
        VRK::UI::Test::Pump();
    dialog.grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name) +
                       QStringLiteral(".png"));
    dialog.hide();
}

// The link the view shows for a hook, "" when it shows none.
QString ShownLink(const QTextBrowser* view, const QString& href)
{
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor() && it.fragment().charFormat().anchorHref() == href)
                return href;
    return {};
}

class TermsHtmlLink : public ::testing::Test {
protected:
    TermsHtmlLink()
    {
        // The program's own application object, which the other tests of this program ask for too.
        FrameTests::TheApp();
        certificatesMade = VRK::Loopback::MakeTestCertificates(folder.Path(), certificates);
    }

    TermsPageOptions Options(const std::string& address)
    {
        TermsPageOptions options;
        options.htmlLink = address;
        options.fetch.timeout = std::chrono::milliseconds(5000);
        options.fetch.authorities = QSslCertificate::fromPath(QString::fromStdString(certificates.authorityFile));
        options.openOutside = [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        return options;
    }

    // Waits (at most a few seconds) for the page or its failure; the flag says which.
    static std::optional<bool> WaitForPage(CDHTMLDialogDlg& dialog)
    {
        QEventLoop loop;
        std::optional<bool> shown;
        QObject::connect(&dialog, &CDHTMLDialogDlg::linkedPageShown, &loop, [&](bool loaded) {
            shown = loaded;
            loop.quit();
        });
        QTimer::singleShot(8000, &loop, &QEventLoop::quit);
        loop.exec();
        return shown;
    }

    static void Click(CDHTMLDialogDlg& dialog, const char* hook)
    {
        const QString link = VRK::Settings::HookLink(hook);
        ASSERT_EQ(ShownLink(dialog.Page(), link), link) << dialog.Page()->toHtml().toStdString();
        emit dialog.Page()->anchorClicked(QUrl(link));
    }

    VRK::Test::CTempFolder folder;
    VRK::Loopback::TestCertificates certificates;
    bool certificatesMade = false;
    std::vector<QUrl> opened;
};

TEST_F(TermsHtmlLink, OnlyThePagesOwnElementsAnswer)
{
    ASSERT_TRUE(certificatesMade);
    PageServer server(certificates.serverCertFile, certificates.serverKeyFile);
    ASSERT_TRUE(server.Listening());
    server.pages["/terms"] = {200, "text/html", kBrokerPage, {}};

    enum class Answer { Ok, Cancel, CloseBox };
    for (const auto& [name, answer, expected] :
         std::vector<std::tuple<const char*, Answer, int>>{{"ButtonOK", Answer::Ok, QDialog::Accepted},
                                                           {"ButtonCancel", Answer::Cancel, QDialog::Rejected},
                                                           {"close box", Answer::CloseBox, QDialog::Rejected}}) {
        SCOPED_TRACE(name);
        CDHTMLDialogDlg dialog(nullptr, Options(server.Address("/terms")));
        ASSERT_TRUE(dialog.ShowsLinkedPage());
        EXPECT_TRUE(dialog.AcceptButton()->isHidden());
        EXPECT_TRUE(dialog.RejectButton()->isHidden());
        ASSERT_EQ(WaitForPage(dialog), std::optional<bool>(true));
        EXPECT_TRUE(dialog.Page()->toPlainText().contains("Broker terms"));
        // The page's script ran nowhere: the dialog is still undecided.
        VRK::UI::Test::Pump();
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_FALSE(dialog.Page()->toHtml().contains("getElementById"));
        switch (answer) {
        case Answer::Ok:
            Click(dialog, VRK::Settings::kButtonOkId);
            break;
        case Answer::Cancel:
            Click(dialog, VRK::Settings::kButtonCancelId);
            break;
        case Answer::CloseBox:
            dialog.show();
            dialog.close();
            break;
        }
        EXPECT_EQ(dialog.result(), expected);
    }
}

TEST_F(TermsHtmlLink, CheckLinkReplacesLinkCpAndScriptLinksDoNothing)
{
    ASSERT_TRUE(certificatesMade);
    PageServer server(certificates.serverCertFile, certificates.serverKeyFile);
    // An address whose "&" would start an entity if it went in as markup.
    server.pages["/terms?a=1&b=2"] = {200, "text/html", kBrokerPage, {}};
    const std::string address = server.Address("/terms?a=1&b=2");
    CDHTMLDialogDlg dialog(nullptr, Options(address));
    ASSERT_EQ(WaitForPage(dialog), std::optional<bool>(true));
    Capture(dialog, "terms_html_link_page");

    // The flag starts set: the first click clears it and puts "World" in the first "LinkCP";
    // the second finds the page's second "LinkCP" and puts the address there, as text.
    Click(dialog, VRK::Settings::kCheckLinkId);
    EXPECT_TRUE(dialog.Page()->toPlainText().contains("World"));
    EXPECT_FALSE(dialog.Page()->toPlainText().contains("none"));
    EXPECT_TRUE(dialog.Page()->toPlainText().contains("Then second.")) << dialog.Page()->toPlainText().toStdString();
    Click(dialog, VRK::Settings::kCheckLinkId);
    EXPECT_TRUE(dialog.Page()->toPlainText().contains(QString::fromStdString("Then " + address + ".")))
        << dialog.Page()->toPlainText().toStdString();
    Click(dialog, VRK::Settings::kCheckLinkId);  // no "LinkCP" left: the flag alone
    EXPECT_FALSE(dialog.LinkedPage()->LinkFlag());
    EXPECT_EQ(dialog.result(), 0);

    // A "javascript:" link is gone from the page and does nothing when asked for anyway;
    // a web link opens in the user's browser.
    EXPECT_FALSE(dialog.Page()->toHtml().contains("javascript"));
    emit dialog.Page()->anchorClicked(QUrl(QStringLiteral("javascript:document.getElementById('ButtonOK').click()")));
    emit dialog.Page()->anchorClicked(QUrl(QStringLiteral("file:///etc/passwd")));
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_TRUE(opened.empty());
    emit dialog.Page()->anchorClicked(QUrl(QStringLiteral("https://broker.example/full")));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QStringLiteral("https://broker.example/full"))});
}

TEST_F(TermsHtmlLink, AnAddressThatIsNotHttpsShowsOurOwnTerms)
{
    for (const char* address : {"http://127.0.0.1:9/terms", "file:///etc/passwd", "javascript:alert(1)"}) {
        SCOPED_TRACE(address);
        CDHTMLDialogDlg dialog(nullptr, Options(address));
        EXPECT_FALSE(dialog.ShowsLinkedPage());
        EXPECT_FALSE(dialog.AcceptButton()->isHidden());
        EXPECT_TRUE(dialog.Page()->toPlainText().contains("Terms and conditions of use"));
        dialog.AcceptButton()->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
}

TEST_F(TermsHtmlLink, APageThatDoesNotComeShowsWhyAndRefusesOnClose)
{
    ASSERT_TRUE(certificatesMade);
    PageServer trusted(certificates.serverCertFile, certificates.serverKeyFile);
    PageServer untrusted(certificates.untrustedCertFile, certificates.untrustedKeyFile);
    PageServer otherHost(certificates.otherNameCertFile, certificates.otherNameKeyFile);
    otherHost.pages["/terms"] = {200, "text/html", kBrokerPage, {}};
    trusted.pages["/big"] = {200, "text/html", QByteArray(2 * 1024 * 1024, 'a'), {}};
    trusted.pages["/text"] = {200, "text/plain", "<p id=\"ButtonOK\">x</p>", {}};
    trusted.pages["/away"] = {302, "text/html", "", "http://127.0.0.1:9/terms"};
    trusted.pages["/terms"] = {200, "text/html", kBrokerPage, {}};
    struct Case {
        const char* name;
        std::string address;
        const char* reason;
    };
    const Case cases[] = {
        {"untrusted certificate", untrusted.Address("/terms"), "certificate"},
        {"certificate for another host", otherHost.Address("/terms"), "host name"},
        {"404", trusted.Address("/missing"), "404"},
        {"2 MB page", trusted.Address("/big"), "larger than 1048576 bytes"},
        {"not HTML", trusted.Address("/text"), "not an HTML page"},
        {"redirect away from https", trusted.Address("/away"), "moved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDHTMLDialogDlg dialog(nullptr, Options(c.address));
        ASSERT_EQ(WaitForPage(dialog), std::optional<bool>(false));
        if (std::string(c.name) == "404")
            Capture(dialog, "terms_html_link_failed");
        const QString shown = dialog.Page()->toPlainText();
        EXPECT_TRUE(shown.contains(QString::fromLatin1(c.reason), Qt::CaseInsensitive)) << shown.toStdString();
        EXPECT_FALSE(ShownLink(dialog.Page(), VRK::Settings::HookLink(VRK::Settings::kRetryHook)).isEmpty());
        EXPECT_TRUE(dialog.AcceptButton()->isHidden());
        dialog.show();
        dialog.close();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }

    // "Try again" fetches once more: the page that is now there shows.
    CDHTMLDialogDlg dialog(nullptr, Options(trusted.Address("/later")));
    ASSERT_EQ(WaitForPage(dialog), std::optional<bool>(false));
    trusted.pages["/later"] = {200, "text/html", kBrokerPage, {}};
    Click(dialog, VRK::Settings::kRetryHook);
    ASSERT_EQ(WaitForPage(dialog), std::optional<bool>(true));
    Click(dialog, VRK::Settings::kButtonOkId);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// A dialog closed while its page is still on the way hears nothing more of it.
TEST_F(TermsHtmlLink, ADialogGoneWhileItsPageIsOnTheWayHearsNothing)
{
    ASSERT_TRUE(certificatesMade);
    PageServer server(certificates.serverCertFile, certificates.serverKeyFile);
    server.pages["/terms"] = {200, "text/html", kBrokerPage, {}};
    int shown = 0;
    {
        CDHTMLDialogDlg dialog(nullptr, Options(server.Address("/terms")));
        QObject::connect(&dialog, &CDHTMLDialogDlg::linkedPageShown, [&shown] { ++shown; });
    }
    for (int i = 0; i < 50; ++i)
        VRK::UI::Test::Pump();
    EXPECT_EQ(shown, 0);
}

}  // namespace
}  // namespace VRK::KORV
