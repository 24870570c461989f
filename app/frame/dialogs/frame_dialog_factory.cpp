#include "app/frame/dialogs/frame_dialog_factory.h"

#include <QLineEdit>
#include <set>
#include <string>
#include <vector>

#include "app/frame/frame_rules.h"
#include "app/session_root.h"
#include "base/log/vrk_log.h"
#include "base/master/master_query.h"
#include "base/session_codes/exchange_tables.h"
#include "net/access/load_threads.h"
#include "plugins/plugin_host.h"

#include "positions/error_report/error_report_dialog.h"
#include "positions/reference/currency_dialog.h"
#include "positions/reference/dte_dialog.h"
#include "positions/reference/interest_rate_dialog.h"
#include "positions/reference/reference_master_query.h"
#include "positions/reference/reference_profiles.h"
#include "ui/popup_window.h"

namespace VRK::KORV {

void CFrameDialogFactory::Register(FrameDialog which, Maker maker) { m_makers[which] = std::move(maker); }

QDialog* CFrameDialogFactory::MakeDialog(FrameDialog which, QWidget* parent)
{
    const auto found = m_makers.find(which);
    if (found != m_makers.end() && found->second)
        return found->second(parent);
    if (m_told.insert(which).second) {
        const std::string line = std::string(FrameDialogName(which)) + " has no maker; its command opens nothing";
        VRK::Util::CVRKLog::Log(line.c_str(), 0, "VRK::KORV::CFrameDialogFactory::MakeDialog", __LINE__);
    }
    return nullptr;
}

void RegisterReferenceDialogs(CFrameDialogFactory& factory, ReferenceProfiles& profiles,
                              const ReferenceMasterQuery& query, VRK::UI::IMessageBox& box, IPositionNoticeSink* sink)
{
    factory.Register(FrameDialog::InterestRate, [&profiles, query, &box](QWidget* parent) -> QDialog* {
        auto* dialog = new CDLGInterestRate(profiles.InterestRateDialog, query, box, parent);
        // The exchange edit takes the focus once the window shows.
        dialog->ExchangeEdit().setFocus();
        return dialog;
    });
    factory.Register(FrameDialog::DteCalculation, [&profiles, query, &box](QWidget* parent) -> QDialog* {
        auto* dialog = new CDlgDTECalculation(profiles.DTE, profiles.DTEStore, query, box, parent);
        dialog->SegmentEdit().setFocus();
        // The shell's confirmations are short toasts.
        dialog->SetNotify([](const std::string& text) { VRK::UI::ShowPopupNotification(kNoticeMilliseconds, text); });
        return dialog;
    });
    factory.Register(FrameDialog::Currency, [&profiles, &box](QWidget* parent) -> QDialog* {
        return new CDlgCurrency(profiles.Currencies, profiles.CurrencyStore, box, parent);
    });
    factory.Register(FrameDialog::ErrorReport, [&profiles, &box, sink](QWidget* parent) -> QDialog* {
        return new CDlgErrorReport(profiles.ErrorReports, sink, box, parent);
    });
}

void RegisterSessionReferenceDialogs(CFrameDialogFactory& factory, CSessionRoot& sessions, ReferenceProfiles& profiles,
                                     VRK::UI::IMessageBox& box)
{
    MasterRequestContext context;
    context.PermittedSegments = [&sessions] {
        const std::set<std::string> names = sessions.Tables().EnabledExchanges();
        return std::vector<std::string>(names.begin(), names.end());
    };
    RegisterReferenceDialogs(factory, profiles, MasterQueryOver(sessions.Stores().Masters, context), box,
                             &sessions.PluginHost());
}

}  // namespace VRK::KORV
