#pragma once
// The dialogs the frame's commands open: a registry of makers by dialog, filled by the
// program with the dialogs it has. A dialog without a maker makes nothing; the command
// that asked names it in the log once.

#include <functional>
#include <map>
#include <set>

#include "app/frame/commands/frame_commands.h"

class QDialog;
class QWidget;

namespace VRK::UI {
class IMessageBox;
}

namespace VRK::KORV {

struct ReferenceProfiles;
class CSessionRoot;
struct ReferenceMasterQuery;
class IPositionNoticeSink;

// Thread: UI (makers build widgets); no lock.
class CFrameDialogFactory final : public IFrameDialogFactory {
public:
    // Makes one dialog with that parent, not yet shown; the command decides how it runs.
    using Maker = std::function<QDialog*(QWidget* parent)>;

    void Register(FrameDialog which, Maker maker);
    bool Has(FrameDialog which) const { return m_makers.count(which) != 0; }
    QDialog* MakeDialog(FrameDialog which, QWidget* parent) override;

private:
    std::map<FrameDialog, Maker> m_makers;
    std::set<FrameDialog> m_told;  // dialogs without a maker, logged once
};

// The reference dialogs over the program's profiles: interest rate (596), days to expiry
// (604), currency (614) and the error-report window (582). The profiles, the master behind
// the query and the box outlive the factory.
void RegisterReferenceDialogs(CFrameDialogFactory& factory, ReferenceProfiles& profiles,
                              const ReferenceMasterQuery& query, VRK::UI::IMessageBox& box, IPositionNoticeSink* sink);

// The same over the session root's masters (kind 2 lists the logged-in user's enabled
// exchanges) with the plug-in host as the error reports' notice sink; the root outlives
// the factory.
void RegisterSessionReferenceDialogs(CFrameDialogFactory& factory, CSessionRoot& sessions, ReferenceProfiles& profiles,
                                     VRK::UI::IMessageBox& box);

}  // namespace VRK::KORV
