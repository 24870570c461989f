/*
 * Asks the user for three risk limits, checks them against the current position totals and shows
 * breaches in a small window. RunUserRiskDialog decides whether to ask and runs the dialog; its
 * Submit button hands the raw texts to UserRiskSubmit::Apply, which writes straight into the
 * caller's UserRiskLimits and answers with acceptance, or with a message and the box to return to.
 * A refusal leaves the dialog open for another try. CBreachMessageDisplay works apart from this
 * and keeps one non-modal window whose text each new breach replaces.
 */
#include "positions/user_risk_dialog.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace VRK::KORV {

namespace {

constexpr const char* kNegative = "Negative Value is Not Valid !!!!";
constexpr std::int32_t kManagerUser = 2;
constexpr std::int32_t kClientUser = 3;

// Dialog units in pixels, sized for the desktop font (wider than the 8-point one).
constexpr double kUnitX = 2.0;
constexpr double kUnitY = 2.0;
// Scales position and size alike: (46, 6, 71, 14) becomes (92, 12, 142, 28) pixels. The casts cut
// off any fraction.
QRect Units(int x, int y, int w, int h)
{
    return QRect(static_cast<int>(x * kUnitX), static_cast<int>(y * kUnitY), static_cast<int>(w * kUnitX),
                 static_cast<int>(h * kUnitY));
}

// "%.2lf" without the user's decimal comma.
std::string TwoDecimals(double value)
{
    char text[64];
    // to_chars writes no terminator, so the string is built from the start and the returned end:
    // -7250.5 gives "-7250.50".
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string("0.00");
}

// The leading number of a text, 0 when there is none; the C locale's decimal point.
double Decimal(const std::string& text)
{
    const char* begin = text.c_str();
    // from_chars does not skip blanks itself and would report " 5000" as no number.
    while (*begin == ' ' || *begin == '\t')
        ++begin;
    double value = 0;
    const auto result = std::from_chars(begin, text.c_str() + text.size(), value);
    if (result.ec == std::errc::invalid_argument)
        return 0;
    // from_chars leaves value untouched here, so strtod supplies the result, infinity for a number
    // too large.
    if (result.ec == std::errc::result_out_of_range)
        return std::strtod(begin, nullptr);
    return value;
}

std::int32_t Integer(const std::string& text) { return static_cast<std::int32_t>(std::atoi(text.c_str())); }

// Everything but "Day" counts as Expiry, the same split Apply uses to pick its totals, so a
// message names the figures that were compared.
const char* BasisName(const std::string& position)
{
    return position == kRiskPositionDay ? kRiskPositionDay : kRiskPositionExpiry;
}

}  // namespace

UserRiskSubmit::Result UserRiskSubmit::Apply(const std::string& position, const std::string& m2mText,
                                             const std::string& qtyText, const std::string& netValueText,
                                             const PositionTotals& totals, UserRiskLimits& limits)
{
    Result result;
    const bool day = position == kRiskPositionDay, expiry = position == kRiskPositionExpiry;
    // Stored before any check, so the chosen position stays even when an entry below is refused.
    limits.RiskPosition = position;
    if (expiry)
        limits.RiskExpiryBasis = true;
    else if (day)
        limits.RiskExpiryBasis = false;
    const std::string basis = BasisName(position);

    const double m2m = Decimal(m2mText);
    if (m2m > 0) {
        const double current = day ? totals.DayMTM : totals.TotalMTM;
        // Only a current loss is compared. At -7250.50 an entry of 5000 is refused and 8000
        // passes; with a profit or zero, no positive entry is refused.
        if (current < 0 && m2m < std::fabs(current)) {
            result.Message =
                "Entered M2M: " + TwoDecimals(m2m) + " is less than Current " + basis + " M2M: " + TwoDecimals(current);
            result.Focus = Box::M2M;
            return result;
        }
        if (day || expiry) {
            limits.M2MLimit = m2m;
            limits.M2MLimitOn = true;
        }
    } else if (m2m < 0 || std::isnan(m2m)) {
        // NaN needs its own test: the text "nan" parses as a number but is neither above nor below
        // 0, so it would otherwise reach the last branch and switch the limit off.
        result.Message = kNegative;
        result.Focus = Box::M2M;
        return result;
    } else {
        // Blank text, text without a leading number and a plain 0 all end here and switch the
        // limit off.
        limits.M2MLimit = 0;
        limits.M2MLimitOn = false;
    }

    // Whole numbers only: "12.7" is read as 12.
    const std::int32_t qty = Integer(qtyText);
    if (qty > 0) {
        const std::int32_t current = day ? totals.DayTradedQty : totals.TradedQty;
        // An entry equal to the current quantity passes. The message prints both with two
        // decimals, so 50 against 80 reads "50.00" and "80.00".
        if (qty < current) {
            result.Message =
                "Entered Qty: " + TwoDecimals(qty) + " is less than Current " + basis + " Qty: " + TwoDecimals(current);
            result.Focus = Box::Qty;
            return result;
        }
        limits.QtyLimit = qty;
        limits.QtyLimitOn = true;
    } else if (qty < 0) {
        result.Message = kNegative;
        result.Focus = Box::Qty;
        return result;
    } else {
        limits.QtyLimit = 0;
        limits.QtyLimitOn = false;
    }

    const double netValue = Decimal(netValueText);
    if (netValue > 0) {
        const double current = day ? totals.DayTurnover : totals.DayTurnover + totals.EODTurnover;
        // Unlike M2M, the size counts whatever the sign. For Expiry, a day turnover of 3000 and an
        // EOD turnover of -5000 make -2000, so 1500 is refused and the message shows -2000.00.
        if (netValue < std::fabs(current)) {
            result.Message = "Entered NetValue: " + TwoDecimals(netValue) + " is less than Current " + basis +
                             " NetValue: " + TwoDecimals(current);
            result.Focus = Box::NetValue;
            return result;
        }
        limits.NetValueLimit = netValue;
        limits.NetValueLimitOn = true;
    } else if (netValue < 0 || std::isnan(netValue)) {
        result.Message = kNegative;
        result.Focus = Box::NetValue;
        return result;
    } else {
        limits.NetValueLimit = 0;
        limits.NetValueLimitOn = false;
    }
    // Reached only when all three entries passed; each refusal returns earlier with Accepted still
    // false.
    result.Accepted = true;
    return result;
}

// ---- CUserRisk --------------------------------------------------------------------------------

CUserRisk::CUserRisk(PositionTotals totals, UserRiskLimits& limits, QWidget* parent)
    : QDialog(parent), m_totals(totals), m_limits(limits)
{
    setObjectName(QStringLiteral("CUserRisk"));
    setWindowTitle(QString::fromLatin1(kUserRiskTitle));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(Units(0, 0, 129, 96).size());
    const auto label = [this](const char* text, QRect where) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setGeometry(where);
        return l;
    };
    label("Position :", Units(12, 8, 29, 10));
    m_position = new QComboBox(this);
    m_position->setGeometry(Units(46, 6, 71, 14));
    // A sorted list: "Day" comes first whatever the order they are added in.
    m_position->addItem(QString::fromLatin1(kRiskPositionExpiry));
    m_position->addItem(QString::fromLatin1(kRiskPositionDay));
    m_position->model()->sort(0);
    // The first item added, Expiry, became the current one and stays current when the sort moves
    // it down, so Day has to be selected here.
    m_position->setCurrentIndex(0);
    label("M2M :", Units(21, 26, 19, 8));
    m_m2m = new QLineEdit(this);
    m_m2m->setGeometry(Units(46, 23, 71, 14));
    label("Qty :", Units(23, 43, 17, 8));
    m_qty = new QLineEdit(this);
    m_qty->setGeometry(Units(46, 40, 71, 14));
    label("NetValue :", Units(8, 59, 33, 8));
    m_netValue = new QLineEdit(this);
    m_netValue->setGeometry(Units(46, 58, 71, 14));
    m_skip = new QPushButton(QStringLiteral("Skip"), this);
    m_skip->setGeometry(Units(24, 74, 45, 14));
    // Buttons in a dialog are auto-default unless told otherwise; without this, Skip would take
    // over the Enter key from Submit when it has the focus.
    m_skip->setAutoDefault(false);
    m_submit = new QPushButton(QStringLiteral("Submit"), this);
    m_submit->setGeometry(Units(72, 74, 45, 14));
    m_submit->setDefault(true);
    connect(m_skip, &QPushButton::clicked, this, &CUserRisk::OnSkip);
    connect(m_submit, &QPushButton::clicked, this, &CUserRisk::OnSubmit);
    m_showRefusal = [this](const std::string& text) {
        QMessageBox::warning(this, QString::fromLatin1(kUserRiskTitle), QString::fromStdString(text), QMessageBox::Ok);
    };
    m_position->setFocus();
}

void CUserRisk::OnSubmit()
{
    const UserRiskSubmit::Result result =
        UserRiskSubmit::Apply(m_position->currentText().toStdString(), m_m2m->text().toStdString(),
                              m_qty->text().toStdString(), m_netValue->text().toStdString(), m_totals, m_limits);
    if (result.Accepted) {
        accept();
        return;
    }
    if (m_showRefusal)
        m_showRefusal(result.Message);
    // The focus moves only after the refusal has been shown, because the default message box is
    // modal and holds the focus until it is closed.
    QLineEdit* box = result.Focus == UserRiskSubmit::Box::M2M   ? m_m2m
                     : result.Focus == UserRiskSubmit::Box::Qty ? m_qty
                                                                : m_netValue;
    box->setFocus();
}

// Applies nothing itself, but values stored by an earlier refused Submit stay in the limits.
void CUserRisk::OnSkip() { reject(); }

// ---- CDlgBreachMessage ------------------------------------------------------------------------

CDlgBreachMessage::CDlgBreachMessage(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CDlgBreachMessage"));
    setWindowTitle(QString::fromLatin1(kUserRiskTitle));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(false);
    setFixedSize(Units(0, 0, 141, 70).size());
    // Placeholder text; ShowBreachMessage sets the real one before the window is shown.
    m_text = new QLabel(QStringLiteral("Static"), this);
    m_text->setGeometry(Units(6, 18, 124, 18));
    m_text->setWordWrap(true);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(Units(88, 53, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void CDlgBreachMessage::SetText(const std::string& text) { m_text->setText(QString::fromStdString(text)); }

// Creates the window on the first call only, then replaces its text, so a second breach overwrites
// the first instead of opening another window.
void CBreachMessageDisplay::ShowBreachMessage(const std::string& text)
{
    if (m_dialog == nullptr) {
        // Owned by the main window, so it ends with it.
        m_dialog = new CDlgBreachMessage(m_owner);
        ++m_made;
    }
    m_dialog->SetText(text);
    m_dialog->show();
    if (m_owner != nullptr)
        m_dialog->move(m_owner->frameGeometry().center() - m_dialog->rect().center());
    // A window still open from an earlier breach may lie behind others, and show() alone does not
    // bring it forward.
    m_dialog->raise();
}

bool RunUserRiskDialog(std::int32_t userType, bool defaultWatchShow, const PositionTotals& totals,
                       UserRiskLimits& limits, QWidget* parent)
{
    if (!defaultWatchShow || (userType != kManagerUser && userType != kClientUser))
        return false;
    // The dialog keeps a reference to limits; exec() blocks until it closes, so the reference is
    // not used after this call returns.
    CUserRisk dialog(totals, limits, parent);
    dialog.exec();
    // True means the user was asked, whether the answer was Submit or Skip.
    return true;
}

}  // namespace VRK::KORV
