#include "base/ini_file.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "base/log/vrk_log.h"
#include "base/number_util.h"
#include "platform/file_util.h"

namespace VRK::Util {

namespace {

// One line of the text: [begin, end) without its line break.
struct Line {
    std::size_t begin;
    std::size_t end;
    std::size_t next;  // start of the following line
};

Line LineAt(const std::string& text, std::size_t begin)
{
    std::size_t end = text.find('\n', begin);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos)
        end = text.size();
    if (end > begin && text[end - 1] == '\r')
        --end;
    return {begin, end, next};
}

std::string_view TrimBlanks(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// The section name of a "[name]" line, or nothing for other lines.
std::optional<std::string_view> SectionOf(std::string_view line)
{
    line = TrimBlanks(line);
    if (line.size() < 2 || line.front() != '[')
        return std::nullopt;
    const auto close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return TrimBlanks(line.substr(1, close - 1));
}

// Where a key's value sits in the text.
struct Entry {
    std::size_t valueBegin;  // just behind '='
    std::size_t valueEnd;
    std::size_t lineBegin;
    std::size_t lineNext;  // start of the line after the entry's
};

// Walks the text: the first entry of key in a section of that name, and the end of the
// last non-blank line of the first such section (where a new key goes).
struct Lookup {
    std::optional<Entry> entry;
    std::optional<std::size_t> sectionEnd;  // insertion point inside the section
};

Lookup Find(const std::string& text, std::string_view section, std::string_view key)
{
    Lookup found;
    bool inSection = false;  // any section of that name: its keys can be read
    bool inFirst = false;    // the first one: new keys go there
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Line line = LineAt(text, pos);
        const std::string_view content(text.data() + line.begin, line.end - line.begin);
        if (const auto name = SectionOf(content)) {
            inSection = EqualsNoCase(*name, section);
            inFirst = inSection && !found.sectionEnd;
            if (inFirst)
                found.sectionEnd = line.next;
        } else if (inSection) {
            const auto trimmed = TrimBlanks(content);
            if (!trimmed.empty() && inFirst)
                found.sectionEnd = line.next;
            const auto equals = content.find('=');
            if (!found.entry && !trimmed.empty() && trimmed.front() != ';' && equals != std::string_view::npos &&
                EqualsNoCase(TrimBlanks(content.substr(0, equals)), key))
                found.entry = Entry{line.begin + equals + 1, line.end, line.begin, line.next};
        }
        pos = line.next;
    }
    return found;
}

std::string Unquote(std::string_view value)
{
    value = TrimBlanks(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// What ends the text's last line when it has no line break: a lone '\r' there only
// needs its '\n', or the line would keep the '\r' in its value.
std::string LineBreakToEnd(const std::string& text, const std::string& eol)
{
    if (text.empty() || text.back() == '\n')
        return {};
    return text.back() == '\r' ? "\n" : eol;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Serialises every read-modify-write of an INI file in this process, so two threads
// writing different keys never lose one of them. Process-wide because the files are: any
// subsystem's writer, and a plug-in's through the exports, may touch the same file.
std::mutex& IniFileMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Names the key and the file, never the value (keys and passwords live in this file).
void ReportIniFailure(const std::string& file, std::string_view key, int error, int line)
{
    const std::string message = "cannot write key " + std::string(key) + " to " + file + ": ";
    CVRKLog::Log(message.c_str(), error, "VRK::Util::WriteIniString", line);
}

CIniDocument ReadDocument(const std::string& file)
{
    std::string text;
    VRK::Platform::ReadWholeFile(file, text);  // a missing file reads as empty
    return CIniDocument(std::move(text));
}

// The files a write batch holds: their text as the writes left it, and the keys changed
// since it was read (named in the log when the final write fails). Guarded by IniFileMutex.
struct HeldFile {
    CIniDocument document;
    std::vector<std::string> changedKeys;
};
// Process-wide for the reason IniFileMutex is: a batch holds files any writer may touch.
struct WriteBatchState {
    int depth = 0;
    std::map<std::string, HeldFile> files;
};
WriteBatchState& Batch()
{
    static WriteBatchState state;
    return state;
}

// The batch's copy of the file, read on first use; null outside a batch and for a name that
// is no regular file (left to the direct path, which refuses it with its log line).
HeldFile* HeldCopy(const std::string& file)
{
    WriteBatchState& batch = Batch();
    if (batch.depth == 0)
        return nullptr;
    const auto found = batch.files.find(file);
    if (found != batch.files.end())
        return &found->second;
    if (VRK::Platform::IsNonRegularFile(file))
        return nullptr;
    return &batch.files.emplace(file, HeldFile{ReadDocument(file), {}}).first->second;
}

CIniDocument LoadDocument(const std::string& file)
{
    if (const HeldFile* held = HeldCopy(file))
        return held->document;
    return ReadDocument(file);
}

// Replaces the file's text: in the batch's copy while one lives, else on the disk.
bool StoreDocument(const std::string& file, CIniDocument document, const std::vector<std::string_view>& changedKeys)
{
    if (HeldFile* held = HeldCopy(file)) {
        held->document = std::move(document);
        held->changedKeys.insert(held->changedKeys.end(), changedKeys.begin(), changedKeys.end());
        return true;
    }
    return VRK::Platform::WriteSettingsFile(file, document.Text());
}

bool WriteLocked(const std::string& file, std::string_view section, std::string_view key, std::string_view value)
{
    // A FIFO or device under the file's name is left alone, not replaced by a file.
    if (VRK::Platform::IsNonRegularFile(file)) {
        ReportIniFailure(file, key, EINVAL, __LINE__);
        return false;
    }
    CIniDocument document = LoadDocument(file);
    const auto current = document.Get(section, key);
    if (current && *current == value)
        return true;
    if (!document.Set(section, key, value)) {
        ReportIniFailure(file, key, EINVAL, __LINE__);
        return false;
    }
    if (!StoreDocument(file, std::move(document), {key})) {
        ReportIniFailure(file, key, errno, __LINE__);
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> CIniDocument::Get(std::string_view section, std::string_view key) const
{
    const Lookup found = Find(m_text, section, key);
    if (!found.entry)
        return std::nullopt;
    return Unquote(
        std::string_view(m_text).substr(found.entry->valueBegin, found.entry->valueEnd - found.entry->valueBegin));
}

bool CIniDocument::Set(std::string_view section, std::string_view key, std::string_view value)
{
    const auto trimmedKey = TrimBlanks(key);
    if (trimmedKey.empty() || trimmedKey.front() == '[' || trimmedKey.front() == ';' ||
        key.find('=') != std::string_view::npos || HasLineBreak(key) || HasLineBreak(value) || HasLineBreak(section) ||
        section.find(']') != std::string_view::npos || TrimBlanks(section).empty())
        return false;

    const Lookup found = Find(m_text, section, key);
    if (found.entry) {
        m_text.replace(found.entry->valueBegin, found.entry->valueEnd - found.entry->valueBegin, value);
        return true;
    }
    const std::string eol = m_text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    std::string entry = std::string(trimmedKey) + "=" + std::string(value) + eol;
    if (found.sectionEnd) {
        if (*found.sectionEnd == m_text.size())
            entry = LineBreakToEnd(m_text, eol) + entry;  // the section's last line ends the file
        m_text.insert(*found.sectionEnd, entry);
        return true;
    }
    m_text += LineBreakToEnd(m_text, eol);
    m_text += "[" + std::string(TrimBlanks(section)) + "]" + eol + entry;
    return true;
}

bool CIniDocument::Remove(std::string_view section, std::string_view key)
{
    const Lookup found = Find(m_text, section, key);
    if (!found.entry)
        return false;
    m_text.erase(found.entry->lineBegin, found.entry->lineNext - found.entry->lineBegin);
    return true;
}

std::string ReadIniString(const std::string& file, std::string_view section, std::string_view key,
                          std::string_view defaultValue)
{
    std::lock_guard hold(IniFileMutex());
    const auto value = LoadDocument(file).Get(section, key);
    return value && !value->empty() ? *value : std::string(defaultValue);
}

std::string ReadCommonIniString(const std::string& file, std::string_view key, std::string_view defaultValue)
{
    std::lock_guard hold(IniFileMutex());
    const auto value = LoadDocument(file).Get(kCommonSection, key);
    if (value && !value->empty())
        return *value;
    if (!value || !defaultValue.empty())
        WriteLocked(file, kCommonSection, key, defaultValue);
    return std::string(defaultValue);
}

bool WriteIniString(const std::string& file, std::string_view section, std::string_view key, std::string_view value)
{
    std::lock_guard hold(IniFileMutex());
    return WriteLocked(file, section, key, value);
}

bool WriteIniStrings(const std::string& file, std::string_view section,
                     std::initializer_list<std::pair<std::string_view, std::string_view>> values)
{
    std::lock_guard hold(IniFileMutex());
    CIniDocument document = LoadDocument(file);
    bool ok = true;
    std::vector<std::string_view> changed;
    for (const auto& [key, value] : values) {
        const auto current = document.Get(section, key);
        if (current && *current == value)
            continue;
        if (!document.Set(section, key, value)) {
            ReportIniFailure(file, key, EINVAL, __LINE__);
            ok = false;
            continue;
        }
        changed.push_back(key);
    }
    if (changed.empty() || StoreDocument(file, std::move(document), changed))
        return ok;
    const int error = errno;
    for (const std::string_view key : changed)
        ReportIniFailure(file, key, error, __LINE__);
    return false;
}

bool DeleteIniKey(const std::string& file, std::string_view section, std::string_view key)
{
    std::lock_guard hold(IniFileMutex());
    CIniDocument document = LoadDocument(file);
    if (!document.Remove(section, key))
        return true;
    if (!StoreDocument(file, std::move(document), {key})) {
        ReportIniFailure(file, key, errno, __LINE__);
        return false;
    }
    return true;
}

std::int32_t WriteIniInt(const std::string& file, std::string_view section, std::string_view key, std::int32_t value)
{
    WriteIniString(file, section, key, IntToString(value));
    return value;
}

CIniWriteBatch::CIniWriteBatch()
{
    std::lock_guard hold(IniFileMutex());
    ++Batch().depth;
}

CIniWriteBatch::~CIniWriteBatch()
{
    std::lock_guard hold(IniFileMutex());
    WriteBatchState& batch = Batch();
    if (--batch.depth > 0)
        return;
    std::map<std::string, HeldFile> files;
    files.swap(batch.files);
    for (const auto& [file, held] : files) {
        if (held.changedKeys.empty() || VRK::Platform::WriteSettingsFile(file, held.document.Text()))
            continue;
        const int error = errno;
        for (const std::string& key : held.changedKeys)
            ReportIniFailure(file, key, error, __LINE__);
    }
}

}  // namespace VRK::Util
