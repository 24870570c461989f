#include "app/frame/documents/document_save.h"

#include "ui/message_box.h"

namespace VRK::KORV {

std::string SaveChangesText(const std::string& name) { return "Save changes to " + name + "?"; }

bool CDocumentSaveRules::SaveDocument(const DocumentSaveState& document, IDocumentSaveSteps& steps)
{
    std::string path = document.path;
    if (path.empty()) {
        const std::optional<std::string> chosen = steps.AskSavePath(document.title);
        if (!chosen || chosen->empty())
            return false;
        path = *chosen;
    }
    return steps.Save(path);
}

bool CDocumentSaveRules::MayClose(const DocumentSaveState& document, IDocumentSaveSteps& steps)
{
    if (!document.modified)
        return true;
    // The file's name when it has one, else its title, as the user knows it.
    const std::string name = document.path.empty() ? document.title : document.path;
    switch (steps.AskSaveChanges(SaveChangesText(name))) {
    case UI::IDYES:
        return SaveDocument(document, steps);
    case UI::IDNO:
        return true;
    default:
        // Cancel, or a box closed some other way: nothing is lost and nothing closes.
        return false;
    }
}

}  // namespace VRK::KORV
