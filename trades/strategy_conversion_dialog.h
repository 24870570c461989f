#pragma once
// CDlgStrategyNameConversion: dialog 585 "Strategy Name Conversion", the quantity to move and
// the new strategy name. The checks are StrategyConversionRules'; the dialog shows them.

#include "trades/strategy_conversion.h"
#include "ui/korvu_dialog.h"

class QLineEdit;
class QPushButton;

namespace VRK::UI {
class IMessageBox;
}

namespace VRK::KORV {

// Thread: UI; lives on the stack of the command for one conversion.
class CDlgStrategyNameConversion final : public VRK::UI::CKORVUDialog {
    Q_OBJECT
public:
    CDlgStrategyNameConversion(ConversionDialogState& request, VRK::UI::IMessageBox* box,
                               QWidget* parent = nullptr);

    QLineEdit* QuantityEdit() const { return m_quantity; }
    QLineEdit* NameEdit() const { return m_name; }
    void OnBnClickedOk();
    void OnBnClickedCancel();
    void reject() override { OnBnClickedCancel(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Tell(const std::string& text);

    StrategyConversionRules m_rules;
    VRK::UI::IMessageBox* m_box;
    QLineEdit* m_quantity = nullptr;
    QLineEdit* m_name = nullptr;
};

}  // namespace VRK::KORV
