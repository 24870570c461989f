#pragma once
// What the "DLL Update List" dialog's buttons ask of whoever shows it, kept apart from the
// widget so its owner names it without the widget's headers.

#include <string>

namespace VRK::Plugins {

// What the dialog's buttons ask of whoever shows it. Thread: the UI thread.
class IDllUpdateActions {
public:
    virtual ~IDllUpdateActions() = default;

    // "Update" in update mode: the selection to ask the server for.
    virtual void RequestUpdates(const std::string& selection) = 0;
    // "Update" over the status list: the changed Ignore boxes are read from the rows.
    virtual void SaveIgnoreFlags() = 0;
    // Cancel in update mode: the download goes on without a plug-in update.
    virtual void CancelUpdate() = 0;
    // Ctrl+X.
    virtual void ExportCsv() = 0;
};

}  // namespace VRK::Plugins
