/*
 * Shows a computed layout in a QMessageBox and translates the pressed button back to its id. The
 * constructor stores each id on its button as a property, and Run reads it from the clicked button
 * after the modal loop ends. Esc and closing the window are blocked when the layout has no Esc
 * answer, so such a box can only be left through a button.
 */
#include "ui/message_box_xml.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>

namespace VRK::UI {
namespace {

constexpr const char* kIdProperty = "korvuButtonId";

QMessageBox::Icon QtIcon(MessageBoxLayout::Icon icon)
{
    switch (icon) {
    case MessageBoxLayout::Icon::Stop:
        return QMessageBox::Critical;
    case MessageBoxLayout::Icon::Exclamation:
        return QMessageBox::Warning;
    case MessageBoxLayout::Icon::Question:
        return QMessageBox::Question;
    // Program lands here only when the application has no window icon; otherwise the constructor
    // shows that icon.
    case MessageBoxLayout::Icon::Information:
    case MessageBoxLayout::Icon::Program:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

}  // namespace

CVRKPMessageBoxXML::CVRKPMessageBoxXML(const MessageBoxRequest& request, QWidget* owner)
    : QMessageBox(owner), m_layout(MessageBoxLayout::For(request))
{
    setWindowTitle(QString::fromStdString(request.caption));
    setText(QString::fromStdString(request.text));
    if (m_layout.icon == MessageBoxLayout::Icon::Program && !QApplication::windowIcon().isNull())
        setIconPixmap(QApplication::windowIcon().pixmap(32, 32));
    else
        setIcon(QtIcon(m_layout.icon));
    for (std::size_t i = 0; i < m_layout.buttons.size(); ++i) {
        const auto& wanted = m_layout.buttons[i];
        // With ActionRole on several buttons Qt finds none to use for Esc, so the escape button is
        // named explicitly below.
        QPushButton* button = addButton(QString::fromStdString(wanted.caption), QMessageBox::ActionRole);
        button->setProperty(kIdProperty, wanted.id);
        if (static_cast<int>(i) == m_layout.defaultIndex)
            setDefaultButton(button);
        // An escapeId of 0 matches no button, because the ids used start at 1.
        if (wanted.id == m_layout.escapeId)
            setEscapeButton(button);
    }
    if (!request.checkBoxText.empty()) {
        auto* check = new QCheckBox(QString::fromStdString(request.checkBoxText), this);
        setCheckBox(check);
        // Set only when there is a check box. The caller's bool has to live until Run has
        // returned.
        m_checkBoxState = request.checkBoxState;
    }
}

int CVRKPMessageBoxXML::IdOf(const QAbstractButton* button) const
{
    // No clicked button means that the box was closed some other way, which counts as Esc.
    if (button == nullptr)
        return m_layout.escapeId;
    return button->property(kIdProperty).toInt();
}

void CVRKPMessageBoxXML::keyPressEvent(QKeyEvent* event)
{
    // Without Cancel, and with more than a lone OK, Esc does nothing.
    if (event->key() == Qt::Key_Escape && m_layout.escapeId == 0) {
        event->accept();
        return;
    }
    QMessageBox::keyPressEvent(event);
}

void CVRKPMessageBoxXML::closeEvent(QCloseEvent* event)
{
    // A box with no Esc answer refuses to close until a button has been pressed.
    if (m_layout.escapeId == 0 && clickedButton() == nullptr) {
        event->ignore();
        return;
    }
    QMessageBox::closeEvent(event);
}

int CVRKPMessageBoxXML::Run()
{
    // With custom buttons the value returned by exec is opaque, so the answer comes from
    // clickedButton.
    exec();
    if (m_checkBoxState != nullptr && checkBox() != nullptr)
        *m_checkBoxState = checkBox()->isChecked();
    return IdOf(clickedButton());
}

int CQtMessageBox::Show(void* owner, const MessageBoxRequest& request)
{
    // The wait cursor covers only the building. It is restored before Run, or it would stay over
    // the box while the user is choosing.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A void pointer is cast back unchanged, so the owner has to be passed in as a QWidget pointer
    // or null.
    CVRKPMessageBoxXML box(request, static_cast<QWidget*>(owner));
    QApplication::restoreOverrideCursor();
    return box.Run();
}

}  // namespace VRK::UI
