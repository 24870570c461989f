#pragma once
// One node of a settings tree and the text form of a tree: the writer, the reader and the
// file round trip. Plain C++ (no Qt), so the quote-watch plug-in builds the same source.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace VRK::UI {

// A node of a settings tree: a branch holds child nodes, a leaf one value. Whether a node
// is written as a branch or a leaf is decided when it is written: a node with children, or
// without a parent (a root), is a branch. Names need not be unique; every lookup takes the
// first child of that name. Text is UTF-8 in memory.
// Thread: owned by its store's thread; no lock.
class CVRKPXMLNode {
public:
    // Deeper trees are refused by the reader, so a hostile file cannot exhaust the stack.
    static constexpr int kMaxDepth = 256;

    explicit CVRKPXMLNode(std::string name = {}, std::string value = {});
    ~CVRKPXMLNode();
    CVRKPXMLNode(const CVRKPXMLNode&) = delete;
    CVRKPXMLNode& operator=(const CVRKPXMLNode&) = delete;

    const std::string& GetName() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    const std::string& GetValue() const { return m_value; }
    void SetValue(std::string value) { m_value = std::move(value); }
    CVRKPXMLNode* GetParent() const { return m_parent; }
    const std::vector<std::unique_ptr<CVRKPXMLNode>>& Children() const { return m_children; }
    bool IsBranch() const { return !m_children.empty() || m_parent == nullptr; }

    // The first direct child of exactly that name (case-sensitive), or null.
    CVRKPXMLNode* FindChild(std::string_view name) const;
    // Appends the node at the end of the children and takes it over; returns it.
    CVRKPXMLNode* AddChild(std::unique_ptr<CVRKPXMLNode> child);
    // Takes the child out of the list and hands it back (null when it is not a child).
    std::unique_ptr<CVRKPXMLNode> RemoveChild(const CVRKPXMLNode* child);
    void ClearChildren() { m_children.clear(); }
    // Moves the name, value and children of another node into this one.
    void TakeContentOf(CVRKPXMLNode& other);
    // True when this node is the given node or lies below it.
    bool IsWithin(const CVRKPXMLNode* ancestor) const;

    // Inserts the text of this node and its subtree at the position ("\n" line ends) and
    // returns the number of characters inserted.
    std::size_t WriteText(std::string& text, std::size_t position) const;
    // Replaces this node's name, value and children with the first element of the text and
    // removes that element from the text. False on malformed text (the node may then hold
    // a part of the element).
    bool ParseNode(std::string& text);
    // Finds the element of that name, stores its trimmed body, removes the element from
    // the text; false (text unchanged) when the element is not found whole.
    static bool ExtractElement(std::string& text, std::string_view name, std::string& body);

    // A name the writer can put between '<' and '>': no '<', '>', line break, or character
    // above U+00FF (the file is Latin-1), valid UTF-8, no leading '/'.
    static bool IsWritableName(std::string_view name);
    // The first name in the subtree that cannot be written, or null.
    const CVRKPXMLNode* FindUnwritableName() const;

private:
    bool ParseAt(const std::string& text, std::size_t& position, std::size_t end, int depth);

    std::vector<std::unique_ptr<CVRKPXMLNode>> m_children;
    CVRKPXMLNode* m_parent = nullptr;
    std::string m_name;
    std::string m_value;
};

// The nodes of a store's own trees behave the same.
using CKORVPXMLNode = CVRKPXMLNode;

// ---- The file form -------------------------------------------------------------------

// The in-memory document ("\n" line ends, UTF-8) as the file holds it: CR LF line ends and
// one Latin-1 byte per character. False when a character has no Latin-1 byte (the writer
// escapes every such value, so only a foreign document fails).
bool DocumentToFileBytes(std::string_view document, std::string& bytes);
// The file's bytes as one line: line ends dropped, Latin-1 read as UTF-8.
std::string FileBytesToDocument(std::string_view bytes);

enum class LoadResult {
    Loaded,
    Missing,     // no such file: nothing logged
    Empty,       // a file of 0 bytes: nothing logged
    Unreadable,  // logged
    Malformed,   // logged
};

// Parses the file into a fresh tree and, only when the whole parse succeeds, calls
// beforeReplace (when set) and moves the fresh tree into the root (name included). The
// root is unchanged on any failure. `owner` names the caller in log lines.
LoadResult LoadTreeFromFile(CVRKPXMLNode& root, const std::string& path, const char* owner,
                            const std::function<void()>& beforeReplace = {});
// Parses a document already read into memory (the fuzz target's entry); same rules.
bool ParseDocument(CVRKPXMLNode& root, std::string_view fileBytes, const std::function<void()>& beforeReplace = {});

enum class SaveResult {
    Saved,
    Unwritable,  // a name the file cannot hold: logged, nothing written
    OpenFailed,  // the file could not be written: logged
};

// Builds the whole document, then writes it through a temporary file and a rename. On
// OpenFailed, systemError (when given) receives the system's error number.
SaveResult SaveTreeToFile(const CVRKPXMLNode& root, const std::string& path, const char* owner,
                          int* systemError = nullptr);

}  // namespace VRK::UI
