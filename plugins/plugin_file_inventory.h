#pragma once
// What the plug-in loader asks of the plug-in files' inventory around a load: which files
// the user chose to ignore, where a staged file went, and the list of files that did not
// load. The update window implements it over the inventory it shows.

#include <map>
#include <string>

namespace VRK::Plugins {

// Thread: the UI thread (the loader's loading).
class IPluginFileInventory {
public:
    virtual ~IPluginFileInventory() = default;

    // Whether the inventory marks the file ignored (it is then not loaded).
    virtual bool IsPluginUpdateIgnored(const std::string& fileName) = 0;
    // A staged file moved into place (name, new path).
    virtual void RegisterPluginFile(const std::string& fileName, const std::string& path) = 0;
    // Shows the files that did not load, with why, and returns when the user has hidden the
    // list (pumping the UI).
    virtual void ShowNotLoaded(const std::map<std::string, std::string>& notLoaded) = 0;
};

}  // namespace VRK::Plugins
