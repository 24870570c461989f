/*
 * Reports a dialog's activation to the host through the export table; event() turns Qt's
 * activation events into OnActivate calls.
 */
#include "ui/korvu_dialog.h"

#include <QEvent>

#include "ui/host_api_table.h"

namespace VRK::UI {

CKORVUDialog::CKORVUDialog(QWidget* parent) : QDialog(parent) {}

CKORVUDialog::~CKORVUDialog() = default;

void CKORVUDialog::OnActivate(bool active)
{
    if (active && g_HostApiTable.ApplicationFocus != nullptr)
        g_HostApiTable.ApplicationFocus(this, 0);
}

bool CKORVUDialog::event(QEvent* event)
{
    // QDialog handles the event first and its answer is returned, so activation is observed, never
    // consumed.
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::WindowActivate)
        OnActivate(true);
    else if (event->type() == QEvent::WindowDeactivate)
        OnActivate(false);
    return handled;
}

}  // namespace VRK::UI
