/*
 * Paints the pictures of a fixed-size dialog in code, lays out its texts and links in font-based
 * units, and sends link clicks to a replaceable opener function. The constructor does all the
 * building: frames and pictures first, then the labels and links, and the centring of the pictures
 * last, because that step reads the size of finished frames and pixmaps. The text, version and
 * rectangle helpers need no dialog and can be called alone. Links call the opener through the
 * dialog's member, so it has to be set before a click can arrive.
 */
#include "settings/about_box.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "korvu_version.h"

namespace VRK::Settings {

namespace {

constexpr int kLargeSide = 150;
constexpr int kSmallSide = 20;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Layers are painted from back to front: the tile, the line, then the letter, so a changed order
// would hide one behind another. The coordinates assume a side of 150 and do not follow kLargeSide
// if it changes.
QPixmap LargePicture()
{
    QPixmap pixmap(kLargeSide, kLargeSide);
    // A new pixmap has undefined content, so without this the area outside the rounded corners
    // could show noise.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, kLargeSide, kLargeSide);
    fill.setColorAt(0, QColor(0x163a68));
    fill.setColorAt(1, QColor(0x20808c));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(4, 4, 142, 142), 22, 22);
    // A rising price line under the monogram.
    QPainterPath line;
    line.moveTo(20, 118);
    line.lineTo(48, 98);
    line.lineTo(68.0, 107.0);
    line.lineTo(96, 78);
    line.lineTo(127.0, 60.0);
    p.setPen(QPen(QColor(250, 200, 70), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // drawPath also fills a path, even an open one. With the gradient brush still set, the area
    // between the line and its closing chord would be painted over.
    p.setBrush(Qt::NoBrush);
    p.drawPath(line);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // A size in pixels keeps the letter in proportion to the pixmap at any screen resolution; a
    // size in points would not.
    font.setPixelSize(74);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 6, kLargeSide, 96), Qt::AlignCenter, QStringLiteral("K"));
    return pixmap;
}

// Every index other than 1 and 2 gives the globe, so an unknown number still yields a picture.
QPixmap SmallPicture(int index)
{
    QPixmap pixmap(kSmallSide, kSmallSide);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x1c5482);
    if (index == 1) {
        // A telephone handset.
        QPainterPath handset;
        handset.moveTo(4, 2);
        handset.lineTo(8, 2);
        handset.lineTo(9, 6);
        handset.lineTo(7, 8);
        // The first point bends the curve and the second ends it: from (7, 8) to (12, 13), pulled
        // towards (9, 12).
        handset.quadTo(9, 12, 12, 13);
        handset.lineTo(14, 11);
        handset.lineTo(18, 12);
        handset.lineTo(18, 16);
        handset.quadTo(17, 18, 15, 18);
        handset.quadTo(4, 16, 2, 5);
        handset.quadTo(2, 3, 4, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(handset);
    } else if (index == 2) {
        // A letter.
        p.setPen(QPen(ink, 1.5));
        p.setBrush(QColor(235, 242, 250));
        p.drawRect(QRectF(2, 4.5, 16, 11));
        p.drawPolyline(QPolygonF({QPointF(2, 4.5), QPointF(10, 11), QPointF(18, 4.5)}));
    } else {
        // A globe.
        p.setPen(QPen(ink, 1.4));
        p.setBrush(QColor(225, 240, 250));
        p.drawEllipse(QPointF(10, 10), 8, 8);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(10, 10), 3.5, 8);
        p.drawLine(QPointF(2, 10), QPointF(18, 10));
        // Four units above the centre, a circle of radius 8 reaches from about 3.1 to 16.9, so a
        // line from 3.5 to 16.5 stays inside it.
        p.drawLine(QPointF(3.5, 6), QPointF(16.5, 6));
        p.drawLine(QPointF(3.5, 14), QPointF(16.5, 14));
    }
    return pixmap;
}

}  // namespace

const AboutContent& TheAboutContent()
{
    // Built at the first call and kept until the program ends, so callers may hold the reference.
    static const AboutContent content{
        "KORVU Trading Systems",     "Unit 4, Harbour View Towers,\nExample Road, Fort,\nMumbai 400 001",
        "+91 22 0000 0000",          "support@korvu.example",
        "https://www.korvu.example",
    };
    return content;
}

std::string AboutVersionLine(int major, int minor, int build, int revision)
{
    return "Version No. " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build) + "   " +
           "  Revision. " + std::to_string(revision);
}

std::string AboutVersionLine()
{
    return AboutVersionLine(KORVU_VERSION_MAJOR, KORVU_VERSION_MINOR, KORVU_VERSION_PATCH, KORVU_VERSION_TWEAK);
}

QRect LayoutImageRect(const QRect& frame, int side, const QSize& imageDefault)
{
    // An invalid size, or one with a zero side, falls back to the square. An image larger than its
    // frame gets a negative offset: side 20 in a frame of 14 starts at (14 - 20) / 2 = -3 and
    // sticks out equally on both sides.
    const QSize size = imageDefault.isValid() && !imageDefault.isEmpty() ? imageDefault : QSize(side, side);
    return QRect(frame.x() + (frame.width() - size.width()) / 2, frame.y() + (frame.height() - size.height()) / 2,
                 size.width(), size.height());
}

QPixmap AboutPicture(int index) { return index == 0 ? LargePicture() : SmallPicture(index); }

DlgAbout::DlgAbout(QWidget* parent, std::function<bool(const QUrl&)> openUrl)
    : VRK::UI::CKORVUDialog(parent), m_openUrl(std::move(openUrl))
{
    // The links call m_openUrl without testing it, and calling an empty std::function throws.
    if (!m_openUrl)
        m_openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    setObjectName(QStringLiteral("DlgAbout"));
    setWindowTitle(QString::fromLatin1(kAboutTitle));
    setWindowIcon(QApplication::windowIcon());

    // The box keeps its template's places, in dialog units of its font.
    const QFontMetrics metrics(font());
    // A horizontal unit is a quarter of the average character width, a vertical one an eighth of
    // the font height. With a font 8 wide and 16 high both are 2 pixels, and the box becomes 598 x
    // 292.
    const double ux = metrics.averageCharWidth() / 4.0;
    const double uy = metrics.height() / 8.0;
    const auto at = [ux, uy](int x, int y, int w, int h) {
        return QRect(qRound(x * ux), qRound(y * uy), qRound(w * ux), qRound(h * uy));
    };
    setFixedSize(qRound(299 * ux), qRound(146 * uy));

    auto* border = new QFrame(this);
    border->setFrameShape(QFrame::Box);
    border->setGeometry(at(15, 16, 110, 110));
    const QRect frames[4] = {at(16, 17, 108, 108), at(142, 78, 14, 14), at(142, 92, 14, 14), at(142, 106, 14, 14)};
    const int ids[4] = {1193, 1234, 1196, 1235};
    // Index i picks the place, the id and the picture together, so the arrays must keep the same
    // order. Each label is a child of its frame, which clips it and sets the origin for
    // LayoutImage.
    for (int i = 0; i < 4; ++i) {
        m_frames[i] = new QWidget(this);
        m_frames[i]->setObjectName(QString::number(ids[i]));
        m_frames[i]->setGeometry(frames[i]);
        m_pictures[i] = new QLabel(m_frames[i]);
        m_pictures[i]->setPixmap(AboutPicture(i));
    }

    const AboutContent& content = TheAboutContent();
    const auto text = [this](const QRect& place, const QString& value, const char* name) {
        auto* label = new QLabel(value, this);
        label->setObjectName(QString::fromLatin1(name));
        label->setGeometry(place);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Without this, QLabel guesses the format, and a text that looks like markup would be
        // rendered as such.
        label->setTextFormat(Qt::PlainText);
        return label;
    };
    m_company = text(at(170, 17, 117, 8), Q(content.companyName), "1195");
    QFont bold = m_company->font();
    bold.setBold(true);
    m_company->setFont(bold);
    // Bold letters are wider, so the label is measured again after the font is set; the 117 units
    // given first may not suit.
    m_company->adjustSize();
    m_address = text(at(170, 29, 117, 44), Q(content.address), "1230");
    m_telephone = text(at(170, 79, 117, 14), Q(content.telephone), "1231");
    m_telephone->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // Each link is as large as its text, in the middle of its row.
    const auto placeLink = [](QPushButton* link, const QRect& row) {
        link->move(row.x(), row.y() + (row.height() - link->height()) / 2);
    };
    m_email = MakeLink(Q(content.email), QUrl(Q("mailto:" + content.email)), "1232");
    placeLink(m_email, at(170, 92, 117, 14));
    m_web = MakeLink(Q(content.webSite), QUrl(Q(content.webSite)), "1233");
    placeLink(m_web, at(170, 106, 117, 14));
    m_web->setToolTip(QString::fromLatin1(kWebSiteTip));

    m_version = text(at(16, 130, 135, 8), Q(AboutVersionLine()), "1324");
    m_version->adjustSize();

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setGeometry(at(173, 125, 74, 14));
    // Enter presses this button, also while a link has the focus, because MakeLink turns
    // autoDefault off for the links.
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);

    for (int i = 0; i < 4; ++i)
        LayoutImage(i);
}

QPushButton* DlgAbout::MakeLink(const QString& text, const QUrl& target, const char* name)
{
    auto* link = new QPushButton(text, this);
    link->setObjectName(QString::fromLatin1(name));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setAutoDefault(false);
    link->setStyleSheet(
        QStringLiteral("QPushButton { color: #1a56b0; text-decoration: underline; border: none; "
                       "padding: 0px; text-align: left; }"));
    // The property only makes the address readable from outside. The click uses its own captured
    // copy, so changing the property later does not redirect the link.
    link->setProperty("target", target);
    // Measured after the style sheet, since the removed border and padding change the size. The
    // constructor then uses this height to centre the link in its row.
    link->adjustSize();
    connect(link, &QPushButton::clicked, this, [this, target] { m_openUrl(target); });
    return link;
}

void DlgAbout::LayoutImage(int index)
{
    if (index < 0 || index > 3)
        return;
    QLabel* picture = m_pictures[index];
    // The size is in layout units, not raw pixels: a pixmap of 40 x 40 at a device ratio of 2
    // counts as 20 x 20. A null pixmap gives an invalid size, so the default side applies.
    const QSize own = picture->pixmap().isNull() ? QSize() : picture->pixmap().deviceIndependentSize().toSize();
    picture->setGeometry(
        LayoutImageRect(QRect(QPoint(0, 0), m_frames[index]->size()), index == 0 ? kLargeSide : kSmallSide, own));
    picture->update();
}

}  // namespace VRK::Settings
