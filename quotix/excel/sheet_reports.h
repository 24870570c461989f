#pragma once
// What the sheet writers tell whoever wired them: one line for the user, an office that was
// not used, a snapshot file a watch's sheet went to. The hooks implement it once for all
// their grids; tests plug a recorder in.

#include <string>

namespace VRK::Quotix {

// Thread: every method is called on the plug-in's worker; an implementation that shows
// something on screen posts it to the UI thread.
class ISheetReports {
public:
    virtual ~ISheetReports() = default;

    // One line for the user: a failed start, where a snapshot goes, why one was not written.
    virtual void Notice(const std::string& text) = 0;
    // Why the office was not used: when its module does not load and each time a sheet
    // falls back to its snapshot.
    virtual void OfficeRefused(const std::string& reason) = 0;
    // A watch's sheet first went to this snapshot file.
    virtual void SnapshotChosen(const std::string& watchName, const std::string& path) = 0;
};

}  // namespace VRK::Quotix
