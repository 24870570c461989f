#include "settings/safe_page_view.h"

#include <QImage>
#include <QTextDocument>

namespace VRK::Settings {

CSafePageView::CSafePageView(QWidget* parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

QVariant CSafePageView::loadResource(int type, const QUrl& name)
{
    if (type != QTextDocument::ImageResource || name.scheme().toLower() != QLatin1String("data"))
        return {};
    // data:image/<kind>;base64,<bytes>
    const QString text = name.toString(QUrl::FullyEncoded);
    const qsizetype comma = text.indexOf(u',');
    if (comma < 0 || !text.left(comma).endsWith(QLatin1String(";base64"), Qt::CaseInsensitive))
        return {};
    const QByteArray bytes = QByteArray::fromBase64(text.mid(comma + 1).toLatin1());
    QImage image;
    if (!image.loadFromData(bytes))
        return {};
    return image;
}

}  // namespace VRK::Settings
