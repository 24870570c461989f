/*
 * Lets a key press edit the text first and then asks the owner for a new suggestion list.
 * keyPressEvent decides whether the key calls for a refresh, RefreshList fetches the list through
 * OnGetAutoCompleteList and shows or hides the popup. A flag held during the base class's handling
 * refuses requests that arrive half way through a key.
 */
#include "ui/mask_edit.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QStringListModel>

namespace VRK::UI {

CKORVMaskEdit::CKORVMaskEdit(QWidget* parent) : QLineEdit(parent)
{
    m_model = new QStringListModel(this);
    m_completer = new QCompleter(m_model, this);
    // Unfiltered, because the owner chooses the entries; the completer would otherwise drop those
    // that do not start with the typed text.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    setCompleter(m_completer);
}

CKORVMaskEdit::~CKORVMaskEdit() = default;

bool CKORVMaskEdit::OnGetAutoCompleteList(const QString& text, QStringList& list)
{
    if (m_keyInProgress)
        return false;
    return FillAutoCompleteList ? FillAutoCompleteList(text, list) : false;
}

void CKORVMaskEdit::RefreshList()
{
    // Counts attempts, including those that end with no list.
    ++m_refreshes;
    QStringList list;
    if (OnGetAutoCompleteList(QString(), list) && !list.isEmpty()) {
        m_model->setStringList(list);
        m_completer->complete();
        m_listShown = true;
    } else {
        m_completer->popup()->hide();
        m_listShown = false;
    }
}

void CKORVMaskEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete) {
        // Shift+Delete is the cut shortcut on some platforms, so it goes to the base class without
        // a refresh.
        if (isReadOnly() || (event->modifiers() & Qt::ShiftModifier)) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        m_keyInProgress = true;
        QLineEdit::keyPressEvent(event);
        // Must be cleared before RefreshList, which would otherwise get false and hide the popup.
        m_keyInProgress = false;
        RefreshList();
        return;
    }
    const QString text = event->text();
    // Keys without text, such as the arrows, leave the list alone; Backspace is let through
    // whatever its text.
    if (isReadOnly() || (text.isEmpty() && event->key() != Qt::Key_Backspace)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    m_keyInProgress = true;
    QLineEdit::keyPressEvent(event);
    m_keyInProgress = false;
    const bool refresh = event->key() == Qt::Key_Backspace || text == QStringLiteral(".") ||
                         (text.size() == 1 && m_validChars.contains(text.at(0)));
    if (refresh)
        RefreshList();
}

}  // namespace VRK::UI
