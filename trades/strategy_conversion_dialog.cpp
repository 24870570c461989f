#include "trades/strategy_conversion_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "ui/message_box.h"
#include "ui/message_box_xml.h"

namespace VRK::KORV {

CDlgStrategyNameConversion::CDlgStrategyNameConversion(ConversionDialogState& request, VRK::UI::IMessageBox* box,
                                                       QWidget* parent)
    : CKORVUDialog(parent), m_rules(request), m_box(box)
{
    setWindowTitle(QStringLiteral("Strategy Name Conversion"));
    setObjectName(QStringLiteral("IDD_STRATEGY_NAME_CONVERSION"));
    auto* form = new QFormLayout;
    m_quantity = new QLineEdit(this);
    m_quantity->setObjectName(QStringLiteral("1165"));
    m_quantity->setAlignment(Qt::AlignRight);
    m_quantity->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_quantity));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("2069"));
    form->addRow(QStringLiteral("Qty :"), m_quantity);
    form->addRow(QStringLiteral("Strategy Name :"), m_name);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ok->setDefault(true);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(ok, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    connect(ok, &QPushButton::clicked, this, &CDlgStrategyNameConversion::OnBnClickedOk);
    connect(cancel, &QPushButton::clicked, this, &CDlgStrategyNameConversion::OnBnClickedCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(266);

    m_name->setText(QString::fromStdString(m_rules.FirstNameText()));
    m_quantity->setText(QString::fromStdString(m_rules.FirstQuantityText()));
    if (m_rules.SeveralRows()) {
        m_quantity->setEnabled(false);
        m_name->setFocus();
    } else {
        m_quantity->setFocus();
        m_quantity->selectAll();
    }
    m_quantity->installEventFilter(this);
    m_name->installEventFilter(this);
}

void CDlgStrategyNameConversion::Tell(const std::string& text)
{
    VRK::UI::MessageBoxRequest request;
    request.caption = kConversionCaption;
    request.text = text;
    request.buttonKind = VRK::UI::MB_KIND_OK;
    request.iconKind = VRK::UI::MB_ICON_KIND_OWN;
    VRK::UI::CQtMessageBox fallback;
    (m_box != nullptr ? *m_box : static_cast<VRK::UI::IMessageBox&>(fallback)).Show(this, request);
}

void CDlgStrategyNameConversion::OnBnClickedOk()
{
    const StrategyConversionRules::Verdict verdict =
        m_rules.Ok(m_quantity->isEnabled() ? m_quantity->text().toStdString() : std::string(),
                   m_name->text().toStdString());
    if (verdict.Accepted) {
        accept();
        return;
    }
    Tell(verdict.Message);
    QLineEdit* field = verdict.Select == StrategyConversionRules::Field::Name ? m_name : m_quantity;
    field->setFocus();
    field->selectAll();
}

void CDlgStrategyNameConversion::OnBnClickedCancel()
{
    m_rules.Cancel();
    QDialog::reject();
}

bool CDlgStrategyNameConversion::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            const StrategyConversionRules::Step step =
                m_rules.StepQuantity(m_quantity->text().toStdString(), key == Qt::Key_Up, watched == m_quantity);
            if (!step.Text.empty()) {
                m_quantity->setText(QString::fromStdString(step.Text));
                m_quantity->selectAll();
            }
            if (!step.Message.empty())
                Tell(step.Message);
            return step.Handled;
        }
    }
    return CKORVUDialog::eventFilter(watched, event);
}

}  // namespace VRK::KORV
