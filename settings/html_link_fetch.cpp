/*
 * Runs one page download at a time and reports its end through finished, with either the body or a
 * reason. Start builds the request and connects the reply's signals; the redirect and size
 * handlers stop a transfer by writing m_failure and aborting, which leads to OnFinished just as a
 * normal end does. OnFinished tests the answer step by step and emits, going through Fail for a
 * refusal. A transfer dropped by a new Start or by the destructor is disconnected first and
 * reports nothing.
 */
#include "settings/html_link_fetch.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include "settings/html_link_page.h"

namespace VRK::Settings {

namespace {

constexpr int kMaxRedirects = 5;

// Parameters are cut off before comparing: "Text/HTML; charset=utf-8" becomes "text/html" and
// passes. A missing type arrives as an empty string and fails.
bool IsHtml(const QString& contentType)
{
    const QString type = contentType.section(u';', 0, 0).trimmed().toLower();
    return type == QLatin1String("text/html") || type == QLatin1String("application/xhtml+xml");
}

}  // namespace

CPageFetch::CPageFetch(PageFetchOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_manager(new QNetworkAccessManager(this))
{
    // With no jar the manager keeps no cookies from one fetch to the next.
    m_manager->setCookieJar(nullptr);
}

CPageFetch::~CPageFetch()
{
    // The owner is going: the transfer ends without telling it.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void CPageFetch::Start(const QUrl& address)
{
    if (m_reply) {
        // abort() emits finished, so the connections go first; otherwise OnFinished would report
        // the dropped transfer.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    m_address = address;
    m_failure.clear();

    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(static_cast<int>(m_options.timeout.count()));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    if (!m_options.authorities.isEmpty())
        tls.setCaCertificates(m_options.authorities);
    request.setSslConfiguration(tls);

    QNetworkReply* reply = m_manager->get(request);
    m_reply = reply;
    // Under the user-verified policy each hop waits for redirectAllowed. m_address stays the first
    // address, so a chain of redirects is judged against that one and not against the previous
    // hop.
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl& to) {
        if (IsAllowedRedirect(m_address, to)) {
            emit reply->redirectAllowed();
            return;
        }
        m_failure = QStringLiteral("the page moved to another site or away from https (%1)").arg(to.toString());
        reply->abort();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > m_options.maxBytes) {
            m_failure = QStringLiteral("the page is larger than %1 bytes").arg(m_options.maxBytes);
            reply->abort();
        }
    });
    // Covers answers that declare no length. The isEmpty test keeps the first reason and avoids a
    // second abort.
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
        if (received > m_options.maxBytes && m_failure.isEmpty()) {
            m_failure = QStringLiteral("the page is larger than %1 bytes").arg(m_options.maxBytes);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, &CPageFetch::OnFinished);
}

void CPageFetch::OnFinished()
{
    QNetworkReply* reply = m_reply.data();
    if (reply == nullptr)
        return;
    // Emptied before any signal goes out, so a slot that calls Start finds no old transfer to
    // abort.
    m_reply = nullptr;
    reply->deleteLater();
    if (!m_failure.isEmpty())
        return Fail(m_failure);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Our own aborts have already returned through m_failure, so a cancel seen here comes from the
    // transfer timeout.
    if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
        return Fail(QStringLiteral("the page did not come in time"));
    // Tested before the reply's error so that a 404 is told in the server's own words. Without an
    // HTTP answer the status is 0 and the error below speaks.
    if (status >= 300)
        return Fail(QStringLiteral("the server answered %1 %2")
                        .arg(status)
                        .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
    if (reply->error() != QNetworkReply::NoError)
        return Fail(reply->errorString());
    if (!IsHtml(reply->header(QNetworkRequest::ContentTypeHeader).toString()))
        return Fail(QStringLiteral("the answer is not an HTML page"));
    const QByteArray body = reply->readAll();
    if (body.size() > m_options.maxBytes)
        return Fail(QStringLiteral("the page is larger than %1 bytes").arg(m_options.maxBytes));
    emit finished(true, body, QString());
}

void CPageFetch::Fail(const QString& reason) { emit finished(false, QByteArray(), reason); }

}  // namespace VRK::Settings
