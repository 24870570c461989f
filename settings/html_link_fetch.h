#pragma once
// Fetches the "HtmlLink" page: https only, the server's certificate chain and host name
// verified, redirects followed only to https on the same host, bounded in time and size,
// and only an HTML answer taken.

#include <chrono>
#include <cstdint>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace VRK::Settings {

struct PageFetchOptions {
    std::chrono::milliseconds timeout{10000};
    std::int64_t maxBytes = 1024 * 1024;
    // Authorities trusted in place of the system's (tests); empty: the system trust store.
    QList<QSslCertificate> authorities;
};

// Thread: the UI thread; one fetch at a time (a new Start drops the one under way).
class CPageFetch final : public QObject {
    Q_OBJECT
public:
    explicit CPageFetch(PageFetchOptions options, QObject* parent = nullptr);
    ~CPageFetch() override;

    void Start(const QUrl& address);

signals:
    // `reason` says why a page did not come ("" when it did).
    void finished(bool ok, const QByteArray& body, const QString& reason);

private:
    void Fail(const QString& reason);
    void OnFinished();

    PageFetchOptions m_options;
    QNetworkAccessManager* m_manager;
    QPointer<QNetworkReply> m_reply;
    QUrl m_address;
    QString m_failure;  // set when we ended the transfer ourselves
};

}  // namespace VRK::Settings
