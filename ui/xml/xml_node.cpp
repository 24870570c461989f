#include "ui/xml/xml_node.h"

#include <cerrno>
#include <cstring>

#include "base/log/vrk_log.h"
#include "platform/file_util.h"

namespace VRK::UI {
namespace {

bool IsTrimSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Decodes one UTF-8 sequence at i (strict: no overlong forms, no surrogates); false on a
// malformed one.
bool NextCodePoint(std::string_view text, std::size_t& i, char32_t& cp)
{
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        cp = b0;
        ++i;
        return true;
    }
    int extra = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        return false;
    }
    if (i + static_cast<std::size_t>(extra) >= text.size())
        return false;
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    i += static_cast<std::size_t>(extra) + 1;
    return true;
}

// Every character has a Latin-1 byte.
bool IsLatin1Text(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        if (!NextCodePoint(text, i, cp) || cp > 0xFF)
            return false;
    }
    return true;
}

std::string OpeningTag(std::string_view name)
{
    std::string tag;
    tag.reserve(name.size() + 2);
    tag += '<';
    tag += name;
    tag += '>';
    return tag;
}

std::string ClosingTag(std::string_view name)
{
    std::string tag;
    tag.reserve(name.size() + 3);
    tag += "</";
    tag += name;
    tag += '>';
    return tag;
}

// A leaf value that the plain form would lose or misread: a line break (the reader joins
// lines), a character the Latin-1 file cannot hold, or a tag that shifts the reader's
// nesting count for the leaf or one of its ancestors.
bool NeedsEscapedForm(const CVRKPXMLNode& leaf)
{
    const std::string& value = leaf.GetValue();
    if (value.find_first_of("\r\n") != std::string::npos || !IsLatin1Text(value))
        return true;
    if (value.find('<') == std::string::npos)
        return false;
    for (const CVRKPXMLNode* node = &leaf; node != nullptr; node = node->GetParent()) {
        if (value.find(OpeningTag(node->GetName())) != std::string::npos ||
            value.find(ClosingTag(node->GetName())) != std::string::npos)
            return true;
    }
    return false;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kEscapeMark = '%';

std::string EscapeValue(std::string_view value)
{
    std::string out;
    out.reserve(value.size() + 8);
    for (const char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (b > 0x7F || c == '%' || c == '<' || c == '>' || c == '"' || c == '\r' || c == '\n') {
            out += kEscapeMark;
            out += kHexDigits[b >> 4];
            out += kHexDigits[b & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool UnescapeValue(std::string_view text, std::string& value)
{
    value.clear();
    value.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != kEscapeMark) {
            value += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return false;
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return false;
        value += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

// The element opened at s: finds its closing tag within [s, end), counting nested
// elements of the same name. Returns the closing tag's position or npos.
std::size_t FindClosingTag(const std::string& text, std::size_t s, std::size_t end, const std::string& open,
                           const std::string& close)
{
    const std::size_t lo = open.size();
    const std::size_t lc = close.size();
    int depth = 1;
    std::size_t i = s + lo;
    while (i + lc <= end) {
        const void* hit = std::memchr(text.data() + i, '<', end - lc + 1 - i);
        if (hit == nullptr)
            return std::string::npos;
        i = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        if (i + lo < end && text.compare(i, lo, open) == 0) {
            ++depth;
            i += lo;
        } else if (text.compare(i, lc, close) == 0) {
            if (depth == 1)
                return i;
            --depth;
            i += lc;
        } else {
            ++i;
        }
    }
    return std::string::npos;
}

void TrimRange(const std::string& text, std::size_t& begin, std::size_t& end)
{
    while (begin < end && IsTrimSpace(text[begin]))
        ++begin;
    while (end > begin && IsTrimSpace(text[end - 1]))
        --end;
}

void AppendUtf8(std::string& out, unsigned char latin1)
{
    if (latin1 < 0x80) {
        out += static_cast<char>(latin1);
    } else {
        out += static_cast<char>(0xC0 | (latin1 >> 6));
        out += static_cast<char>(0x80 | (latin1 & 0x3F));
    }
}

}  // namespace

CVRKPXMLNode::CVRKPXMLNode(std::string name, std::string value) : m_name(std::move(name)), m_value(std::move(value)) {}

CVRKPXMLNode::~CVRKPXMLNode() = default;

CVRKPXMLNode* CVRKPXMLNode::FindChild(std::string_view name) const
{
    for (const auto& child : m_children) {
        if (child->m_name == name)
            return child.get();
    }
    return nullptr;
}

CVRKPXMLNode* CVRKPXMLNode::AddChild(std::unique_ptr<CVRKPXMLNode> child)
{
    child->m_parent = this;
    m_children.push_back(std::move(child));
    return m_children.back().get();
}

std::unique_ptr<CVRKPXMLNode> CVRKPXMLNode::RemoveChild(const CVRKPXMLNode* child)
{
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (it->get() == child) {
            std::unique_ptr<CVRKPXMLNode> taken = std::move(*it);
            m_children.erase(it);
            taken->m_parent = nullptr;
            return taken;
        }
    }
    return nullptr;
}

void CVRKPXMLNode::TakeContentOf(CVRKPXMLNode& other)
{
    m_name = std::move(other.m_name);
    m_value = std::move(other.m_value);
    m_children = std::move(other.m_children);
    other.m_children.clear();
    for (auto& child : m_children)
        child->m_parent = this;
}

bool CVRKPXMLNode::IsWithin(const CVRKPXMLNode* ancestor) const
{
    for (const CVRKPXMLNode* node = this; node != nullptr; node = node->m_parent) {
        if (node == ancestor)
            return true;
    }
    return false;
}

std::size_t CVRKPXMLNode::WriteText(std::string& text, std::size_t position) const
{
    std::string own;
    if (IsBranch()) {
        own = OpeningTag(m_name) + '\n';
        for (const auto& child : m_children)
            child->WriteText(own, own.size());
        own += ClosingTag(m_name) + '\n';
    } else {
        own = OpeningTag(m_name);
        if (NeedsEscapedForm(*this)) {
            own += kEscapeMark;
            own += '"';
            own += EscapeValue(m_value);
        } else {
            own += '"';
            own += m_value;
        }
        own += '"';
        own += ClosingTag(m_name) + '\n';
    }
    text.insert(position, own);
    return own.size();
}

bool CVRKPXMLNode::ParseNode(std::string& text)
{
    std::size_t position = 0;
    if (!ParseAt(text, position, text.size(), 0))
        return false;
    text.erase(0, position);
    return true;
}

bool CVRKPXMLNode::ParseAt(const std::string& text, std::size_t& position, std::size_t end, int depth)
{
    m_value.clear();
    m_children.clear();
    if (position >= end || text[position] != '<')
        return false;
    const std::size_t nameEnd = text.find('>', position);
    if (nameEnd == std::string::npos || nameEnd >= end)
        return false;
    m_name.assign(text, position + 1, nameEnd - position - 1);

    // The element opens right here: the text starts with '<', the name and '>'.
    const std::string open = OpeningTag(m_name);
    const std::string close = ClosingTag(m_name);
    const std::size_t closeAt = FindClosingTag(text, position, end, open, close);
    if (closeAt == std::string::npos)
        return false;
    std::size_t bodyBegin = position + open.size();
    std::size_t bodyEnd = closeAt;
    TrimRange(text, bodyBegin, bodyEnd);
    position = closeAt + close.size();

    if (bodyBegin == bodyEnd)
        return true;
    const char first = text[bodyBegin];
    if (first == '"') {
        // The last character is dropped whatever it is.
        if (bodyEnd - bodyBegin >= 2)
            m_value.assign(text, bodyBegin + 1, bodyEnd - bodyBegin - 2);
        return true;
    }
    if (first == kEscapeMark) {
        if (bodyEnd - bodyBegin < 3 || text[bodyBegin + 1] != '"' || text[bodyEnd - 1] != '"')
            return false;
        return UnescapeValue(std::string_view(text).substr(bodyBegin + 2, bodyEnd - bodyBegin - 3), m_value);
    }
    if (first != '<' || depth >= kMaxDepth)
        return false;
    std::size_t at = bodyBegin;
    while (at < bodyEnd) {
        auto child = std::make_unique<CVRKPXMLNode>();
        if (!child->ParseAt(text, at, bodyEnd, depth + 1))
            return false;
        AddChild(std::move(child));
    }
    return true;
}

bool CVRKPXMLNode::ExtractElement(std::string& text, std::string_view name, std::string& body)
{
    const std::string open = OpeningTag(name);
    const std::string close = ClosingTag(name);
    const std::size_t s = text.find(open);
    if (s == std::string::npos)
        return false;
    const std::size_t closeAt = FindClosingTag(text, s, text.size(), open, close);
    if (closeAt == std::string::npos)
        return false;
    std::size_t bodyBegin = s + open.size();
    std::size_t bodyEnd = closeAt;
    TrimRange(text, bodyBegin, bodyEnd);
    body.assign(text, bodyBegin, bodyEnd - bodyBegin);
    text.erase(s, closeAt + close.size() - s);
    return true;
}

bool CVRKPXMLNode::IsWritableName(std::string_view name)
{
    // A leading '/' would make the name's opening tag another name's closing tag.
    if (!name.empty() && name.front() == '/')
        return false;
    return name.find_first_of("<>\r\n") == std::string_view::npos && IsLatin1Text(name);
}

const CVRKPXMLNode* CVRKPXMLNode::FindUnwritableName() const
{
    if (!IsWritableName(m_name))
        return this;
    for (const auto& child : m_children) {
        if (const CVRKPXMLNode* bad = child->FindUnwritableName())
            return bad;
    }
    return nullptr;
}

// ---- The file form -------------------------------------------------------------------

bool DocumentToFileBytes(std::string_view document, std::string& bytes)
{
    bytes.clear();
    bytes.reserve(document.size() + document.size() / 16);
    for (std::size_t i = 0; i < document.size();) {
        char32_t cp = 0;
        if (!NextCodePoint(document, i, cp) || cp > 0xFF)
            return false;
        if (cp == '\n')
            bytes += '\r';
        bytes += static_cast<char>(cp);
    }
    return true;
}

std::string FileBytesToDocument(std::string_view bytes)
{
    std::string document;
    document.reserve(bytes.size() + bytes.size() / 8);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\n')
            continue;
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        AppendUtf8(document, static_cast<unsigned char>(c));
    }
    return document;
}

bool ParseDocument(CVRKPXMLNode& root, std::string_view fileBytes, const std::function<void()>& beforeReplace)
{
    std::string document = FileBytesToDocument(fileBytes);
    CVRKPXMLNode parsed;
    if (!parsed.ParseNode(document))
        return false;
    if (beforeReplace)
        beforeReplace();
    root.ClearChildren();
    root.SetValue({});
    root.TakeContentOf(parsed);
    return true;
}

LoadResult LoadTreeFromFile(CVRKPXMLNode& root, const std::string& path, const char* owner,
                            const std::function<void()>& beforeReplace)
{
    std::string bytes;
    if (!Platform::ReadWholeFile(path, bytes)) {
        if (!Platform::FileExists(path))
            return LoadResult::Missing;
        const std::string line = std::string("Error reading file: ") + path;
        Util::CVRKLog::Log(line.c_str(), errno, owner, __LINE__);
        return LoadResult::Unreadable;
    }
    if (bytes.empty())
        return LoadResult::Empty;
    if (!ParseDocument(root, bytes, beforeReplace)) {
        const std::string line = std::string("Malformed settings file, kept the settings in memory: ") + path;
        Util::CVRKLog::Log(line.c_str(), 0, owner, __LINE__);
        return LoadResult::Malformed;
    }
    return LoadResult::Loaded;
}

SaveResult SaveTreeToFile(const CVRKPXMLNode& root, const std::string& path, const char* owner, int* systemError)
{
    if (const CVRKPXMLNode* bad = root.FindUnwritableName()) {
        const std::string line = "Settings name cannot be written, file not saved: " + path + " name " + bad->GetName();
        Util::CVRKLog::Log(line.c_str(), 0, owner, __LINE__);
        return SaveResult::Unwritable;
    }
    std::string document;
    root.WriteText(document, 0);
    std::string bytes;
    if (!DocumentToFileBytes(document, bytes)) {
        const std::string line = "Settings text cannot be written, file not saved: " + path;
        Util::CVRKLog::Log(line.c_str(), 0, owner, __LINE__);
        return SaveResult::Unwritable;
    }
    if (!Platform::WriteSettingsFile(path, bytes)) {
        const int error = errno;
        if (systemError != nullptr)
            *systemError = error;
        const std::string line = "Error writing file: " + path + ", ";
        Util::CVRKLog::Log(line.c_str(), error, owner, __LINE__);
        return SaveResult::OpenFailed;
    }
    return SaveResult::Saved;
}

}  // namespace VRK::UI
