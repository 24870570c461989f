/*
 * Draws a text label whose size hints come from a stored size instead of the text, and makes that
 * label or the date-time delegate from a class name.
 */
#include "ui/theme/m2m_label.h"

#include <QPainter>
#include <QStyle>

#include "ui/grid/grid_ctrl.h"
#include "ui/theme/date_time_item.h"

namespace VRK::UI {

CM2MLabel::CM2MLabel(QWidget* parent) : QLabel(parent) { setObjectName(QString::fromLatin1(kClassName)); }

void CM2MLabel::SetSize(const QSize& size)
{
    m_size = size;
    // The hints return m_size, so a layout must be told to ask again.
    updateGeometry();
}

QSize CM2MLabel::OnCalculateSize()
{
    m_image = -1;
    return m_size;
}

void CM2MLabel::paintEvent(QPaintEvent*)
{
    // Drawn with the enabled colours whatever the command's state: the figure stays legible.
    QPainter painter(this);
    // A copy, so the widget's own palette keeps its colour group.
    QPalette palette = this->palette();
    palette.setCurrentColorGroup(QPalette::Active);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette, true, text(),
                          QPalette::WindowText);
}

QObject* CreateObjectByName(std::string_view className, QWidget* parent)
{
    if (className == CM2MLabel::kClassName)
        return new CM2MLabel(parent);
    // The cast gives a null grid when the parent is not a CVRKPGridCtrl.
    if (className == CVRKDateTimeItem::kClassName)
        return new CVRKDateTimeItemDelegate(qobject_cast<CVRKPGridCtrl*>(parent), parent);
    return nullptr;
}

bool IsSkippedByToolbarPersistence(const QObject* object) { return qobject_cast<const CM2MLabel*>(object) != nullptr; }

}  // namespace VRK::UI
