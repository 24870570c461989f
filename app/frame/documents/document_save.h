#pragma once
// Whether a text document may close: a modified one asks "Save changes to …?" (Yes, No,
// Cancel); Yes saves it, first asking where when it has no file yet; Cancel, a cancelled
// "save as" or a failed write keep it open. The frame's close asks this for every document
// before anything else of the close happens, and a tab's Close for its own document.

#include <optional>
#include <string>

namespace VRK::KORV {

// "Save changes to <name>?", as the documents' question has it.
std::string SaveChangesText(const std::string& name);

// What the decision needs of a document and of the user. Thread: UI.
class IDocumentSaveSteps {
public:
    virtual ~IDocumentSaveSteps() = default;
    // The question; the message box's pressed id (IDYES, IDNO, IDCANCEL, or anything else).
    virtual int AskSaveChanges(const std::string& text) = 0;
    // The path to save a document without a file under; nullopt when the user cancelled.
    virtual std::optional<std::string> AskSavePath(const std::string& name) = 0;
    // Writes the document to `path` (its own, or the one just chosen); false when it failed.
    virtual bool Save(const std::string& path) = 0;
};

struct DocumentSaveState {
    std::string title;  // the document's title, without the modified mark
    std::string path;   // its file; empty for a new document never saved
    bool modified = false;
};

// Thread: UI; holds nothing.
class CDocumentSaveRules {
public:
    // True when the document may close (saved, its changes dropped, or nothing to save).
    static bool MayClose(const DocumentSaveState& document, IDocumentSaveSteps& steps);
    // The plain Save: a document without a file asks where first. True when it was written.
    static bool SaveDocument(const DocumentSaveState& document, IDocumentSaveSteps& steps);
};

}  // namespace VRK::KORV
