#pragma once
// The plain-text document of the frame's New and Open (and the command line, and a file
// dropped on the frame): its title carries " *" while the text is modified. It holds no
// trading data; the terminal's working windows are docking bars and plug-in windows.

#include <QPlainTextEdit>
#include <functional>
#include <string>

namespace VRK::KORV {

inline constexpr const char* kModifiedMark = " *";
inline constexpr int IDR_CONTEXT_MENU = 130;  // the documents' context menu

// The title mark's rule. Thread: UI.
class CKORVUDoc {
public:
    // The title as shown: " *" appended once while modified, cut once when no longer.
    void SetTitle(const std::string& title);
    const std::string& GetTitle() const { return m_title; }
    // A new title that carries no mark yet (a new, opened or renamed document); the mark
    // follows the modified flag as with SetTitle.
    void SetNewTitle(const std::string& title);
    // The title without the modified mark.
    std::string GetBaseTitle() const;
    bool IsModified() const { return m_modified; }
    void SetModifiedFlag(bool modified) { m_modified = modified; }
    bool TitleMarked() const { return m_titleMarked; }
    // Brings the mark in step with the modified flag; true when the title changed.
    bool UpdateTitleMark();

    const std::string& GetPathName() const { return m_path; }
    void SetPathName(const std::string& path) { m_path = path; }

private:
    std::string m_title;
    std::string m_path;
    bool m_modified = false;
    bool m_titleMarked = false;
};

// The document's text view; its context menu is the application's menu 130. Thread: UI.
class CKORVUView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CKORVUView(QWidget* parent = nullptr);

    CKORVUDoc& GetDocument() { return m_doc; }
    // A new, empty document titled `title`.
    void OnNewDocument(const std::string& title);
    // Reads the file as plain text; false (and a log line) when it cannot be read.
    bool OnOpenDocument(const std::string& path);
    // Writes the text to the document's path through a temporary file; clears the flag.
    bool OnSaveDocument();
    // Saves under `path`, which becomes the document's file and gives it its title.
    bool SaveDocumentAs(const std::string& path);

    // Called with the title whenever it changes (the tab shows it).
    std::function<void(const std::string&)> OnTitleChanged;
    // Fills the context menu (menu 130); null: the edit's own menu.
    std::function<void(QMenu&)> FillContextMenu;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void SyncTitle();
    CKORVUDoc m_doc;
};

}  // namespace VRK::KORV
