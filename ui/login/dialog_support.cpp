/*
 * Helpers the log-in dialogs share: message boxes, label colours, button set-up and two painted
 * pictures. ShowRuleMessage picks the icon and passes on to ShowTextBox, which fills a request and
 * hands it to the box. No state is kept between calls, so their order is free, except that
 * TakeEnterFromButtons reaches only the buttons that exist when it runs.
 */
#include "ui/login/dialog_support.h"

#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPushButton>

#include "ui/login/login_dialog_rules.h"
#include "ui/message_box.h"

namespace VRK::UI {

int ShowRuleMessage(IMessageBox* box, QWidget* owner, const RuleMessage& message)
{
    if (!message)
        return 0;
    return ShowTextBox(box, owner, message.Title, message.Text,
                       message.NoIcon ? MB_ICON_KIND_NONE : MB_ICON_KIND_EXCLAMATION);
}

int ShowTextBox(IMessageBox* box, QWidget* owner, const std::string& caption, const std::string& text, int iconKind)
{
    if (box == nullptr)
        return 0;
    MessageBoxRequest request;
    request.caption = caption;
    request.text = text;
    request.buttonKind = MB_KIND_OK;
    request.iconKind = iconKind;
    return box->Show(owner, request);
}

void SetTextColour(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QPushButton* MakeLinkButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // A push button in a dialog is auto-default unless told otherwise, and Enter would then press
    // a focused link instead of the dialog's default button.
    button->setAutoDefault(false);
    QFont font = button->font();
    font.setUnderline(true);
    font.setPixelSize(12);
    button->setFont(font);
    button->setStyleSheet(QStringLiteral("QPushButton { color: #0b57d0; border: none; padding: 0px; }"));
    return button;
}

void TakeEnterFromButtons(QDialog* dialog)
{
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        // Both flags have to go: an auto-default button becomes the default one when it gets the
        // focus, so clearing the default flag alone would not last.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

bool IsEnterKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

QPixmap LogoPicture(const QSize& size)
{
    QPixmap picture(size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(picture.rect()).adjusted(2, 2, -2, -2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(18, 64, 120));
    painter.drawRoundedRect(frame, 10, 10);
    // A rising line of prices across the badge.
    painter.setPen(QPen(QColor(0, 196, 52), 3));
    // For a 64 x 64 picture the frame runs from 2 to 62, and the line goes through (10, 48), (23,
    // 34), (35, 42) and (54, 16).
    const QPointF points[] = {{frame.left() + 8, frame.bottom() - 14},
                              {frame.left() + frame.width() * 0.35, frame.center().y() + 2},
                              {frame.left() + frame.width() * 0.55, frame.center().y() + 10},
                              {frame.right() - 8, frame.top() + 14}};
    painter.drawPolyline(points, 4);
    QFont font;
    font.setBold(true);
    // A fifth of the height, but at least 10 pixels: height 64 gives 12, while height 40 would
    // give 8 and is raised to 10.
    font.setPixelSize(std::max(10, size.height() / 5));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(frame.adjusted(0, 4, 0, 0), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("KORVU"));
    return picture;
}

QPixmap LockPicture(const QSize& size)
{
    QPixmap picture(size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width(), h = size.height();
    const QRectF body(w * 0.2, h * 0.45, w * 0.6, h * 0.45);
    // The shackle.
    painter.setPen(QPen(QColor(0x78, 0x80, 0x8c), w * 0.08, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    shackle.moveTo(w * 0.32, body.top());
    shackle.lineTo(w * 0.32, h * 0.3);
    // The arc's box spans 0.1 to 0.5 of the height, so its middle lies at 0.3, where the left leg
    // ends. It starts at 180 degrees, the left side, and the negative sweep runs clockwise over
    // the top to the right leg.
    shackle.arcTo(QRectF(w * 0.32, h * 0.1, w * 0.36, h * 0.4), 180, -180);
    shackle.lineTo(w * 0.68, body.top());
    painter.drawPath(shackle);
    // The body and its keyhole.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(230, 176, 40));
    painter.drawRoundedRect(body, w * 0.06, w * 0.06);
    painter.setBrush(QColor(60, 60, 60));
    const QPointF hole(body.center().x(), body.top() + body.height() * 0.4);
    painter.drawEllipse(hole, w * 0.05, w * 0.05);
    painter.drawRect(QRectF(hole.x() - w * 0.02, hole.y(), w * 0.04, body.height() * 0.3));
    return picture;
}

}  // namespace VRK::UI
