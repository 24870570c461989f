#include "app/frame/dialogs/pending_data_ctrl.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>

namespace VRK::KORV {

CPendingDataProcessCtrl::CPendingDataProcessCtrl(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CPendingDataProcessCtrl"));
    setWindowTitle(QString::fromLatin1(kPendingDataCaption));
    setModal(false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QString::number(kPendingDataProgressId));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setMinimumWidth(440);
    layout->addWidget(m_progress, 1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("Cancel"));
    layout->addWidget(m_cancel);
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
}

CPendingDataProcessCtrl::~CPendingDataProcessCtrl() = default;

void CPendingDataProcessCtrl::SetPosition(int position) { m_progress->setValue(position); }

void CPendingDataProcessCtrl::reject()
{
    // The close goes on without the rest of the bytes; the window stays until it ends.
    m_cancelled = true;
}

}  // namespace VRK::KORV
