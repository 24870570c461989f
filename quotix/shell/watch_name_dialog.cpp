#include "quotix/shell/watch_name_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace VRK::Quotix {

namespace {

QString ToQString(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CWatchNameDialog::CWatchNameDialog(const CWatchNameCheck& check, std::u16string& chosenWatchName,
                                   const std::u16string& initial, QWidget* parent)
    : UI::CKORVUDialog(parent), m_check(check), m_chosen(chosenWatchName)
{
    setWindowTitle(ToQString(kWatchNameCaption));
    auto* label = new QLabel(QStringLiteral("WatchName :"), this);
    m_edit = new QLineEdit(this);
    m_edit->setPlaceholderText(ToQString(kWatchNamePrompt));
    m_edit->setText(ToQString(initial));
    m_edit->selectAll();
    m_message = new QLabel(this);
    m_message->setStyleSheet(QStringLiteral("color: #c00000;"));
    m_message->hide();
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setDefault(true);

    auto* layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0);
    layout->addWidget(m_edit, 0, 1);
    layout->addWidget(m_message, 1, 0, 1, 2);
    layout->setRowMinimumHeight(1, m_message->sizeHint().height());
    layout->addWidget(m_ok, 2, 1, Qt::AlignRight);
    layout->setColumnStretch(1, 1);
    setMinimumWidth(260);

    // Enter in the edit reaches the default button, so both paths meet in OnOK.
    connect(m_ok, &QPushButton::clicked, this, &CWatchNameDialog::OnOK);
    m_edit->setFocus();
}

void CWatchNameDialog::OnOK()
{
    const QString text = m_edit->text();
    const WatchNameDecision decision =
        m_check.Check(std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())),
                      m_chosen);
    if (decision.Accepted) {
        m_message->hide();
        accept();
        return;
    }
    m_message->setText(ToQString(decision.Message));
    m_message->show();
    if (decision.ClearEdit)
        m_edit->clear();
    m_edit->setFocus();
}

}  // namespace VRK::Quotix
