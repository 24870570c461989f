#pragma once
// The user's own risk limits asked after each login (CUserRisk, 598), the rules of its
// Submit in a plain class (UserRiskSubmit), and the small breach window (CDlgBreachMessage,
// 590).

#include <cstdint>
#include <functional>
#include <string>

#include <QDialog>

#include "positions/position_totals.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace VRK::KORV {

inline constexpr const char* kUserRiskTitle = "User Risk";
inline constexpr const char* kRiskPositionDay = "Day";
inline constexpr const char* kRiskPositionExpiry = "Expiry";

// The limits the main frame keeps and checks every second.
struct UserRiskLimits {
    std::string RiskPosition = kRiskPositionDay;
    bool RiskExpiryBasis = false;
    double M2MLimit = 0;
    bool M2MLimitOn = false;
    std::int32_t QtyLimit = 0;
    bool QtyLimitOn = false;
    double NetValueLimit = 0;
    bool NetValueLimitOn = false;
};

// Thread: the UI thread; plain values only.
class UserRiskSubmit {
public:
    enum class Box { None, M2M, Qty, NetValue };
    struct Result {
        bool Accepted = false;  // close with OK
        std::string Message;    // the refusal's text
        Box Focus = Box::None;
    };
    // Applies the entries to limits in order (Position, M2M, Qty, NetValue); a refusal
    // stops there and keeps what was stored before it.
    static Result Apply(const std::string& position, const std::string& m2m, const std::string& qty,
                        const std::string& netValue, const PositionTotals& totals, UserRiskLimits& limits);
};

// Thread: the UI thread. The widgets only show and forward; Submit's rules are
// UserRiskSubmit's.
class CUserRisk : public QDialog {
    Q_OBJECT
public:
    CUserRisk(PositionTotals totals, UserRiskLimits& limits, QWidget* parent = nullptr);

    QComboBox* PositionBox() const { return m_position; }
    QLineEdit* M2MBox() const { return m_m2m; }
    QLineEdit* QtyBox() const { return m_qty; }
    QLineEdit* NetValueBox() const { return m_netValue; }
    // The refusal's box; tests replace it so nothing waits for a click.
    void SetRefusalBox(std::function<void(const std::string&)> show) { m_showRefusal = std::move(show); }

    void OnSubmit();
    void OnSkip();

private:
    PositionTotals m_totals;
    UserRiskLimits& m_limits;
    QComboBox* m_position = nullptr;
    QLineEdit* m_m2m = nullptr;
    QLineEdit* m_qty = nullptr;
    QLineEdit* m_netValue = nullptr;
    QPushButton* m_submit = nullptr;
    QPushButton* m_skip = nullptr;
    std::function<void(const std::string&)> m_showRefusal;
};

// Thread: the UI thread. Made once by its owner and reused for every breach.
class CDlgBreachMessage : public QDialog {
    Q_OBJECT
public:
    explicit CDlgBreachMessage(QWidget* parent = nullptr);
    void SetText(const std::string& text);
    QLabel* Text() const { return m_text; }

private:
    QLabel* m_text = nullptr;
};

// The one breach window of an owner: made on first use, text written, shown and centred.
// Thread: the UI thread.
class CBreachMessageDisplay {
public:
    explicit CBreachMessageDisplay(QWidget* owner = nullptr) : m_owner(owner) {}
    void SetOwner(QWidget* owner) { m_owner = owner; }
    void ShowBreachMessage(const std::string& text);
    CDlgBreachMessage* Dialog() const { return m_dialog; }
    int Made() const { return m_made; }

private:
    QWidget* m_owner = nullptr;
    CDlgBreachMessage* m_dialog = nullptr;
    int m_made = 0;
};

// After a completed login: the dialog for a Manager (2) or Client (3) when the default
// watch is shown; false when it was not asked.
bool RunUserRiskDialog(std::int32_t userType, bool defaultWatchShow, const PositionTotals& totals,
                       UserRiskLimits& limits, QWidget* parent = nullptr);

}  // namespace VRK::KORV
