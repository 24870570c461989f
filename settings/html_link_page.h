#pragma once
// The terms page a broker serves from "HtmlLink": which addresses may be fetched and
// followed, the page reduced to markup that can do nothing by itself (no scripts, frames,
// objects, forms, outside style sheets or event attributes; pictures only when carried in
// the page), the page's own elements "ButtonOK", "ButtonCancel" and "CheckLink" turned into
// links to our hook scheme, what a click on any link does, and "CheckLink" with its link
// flag and "LinkCP". Plain C++ over libxml2's HTML parser (network off) and QUrl.

#include <memory>
#include <string>
#include <vector>

#include <QUrl>

namespace VRK::Settings {

inline constexpr const char* kPageHookScheme = "korvu-page";
inline constexpr const char* kButtonOkId = "ButtonOK";
inline constexpr const char* kButtonCancelId = "ButtonCancel";
inline constexpr const char* kCheckLinkId = "CheckLink";
inline constexpr const char* kLinkCpId = "LinkCP";
inline constexpr const char* kRetryHook = "Retry";
inline constexpr const char* kLinkClearedText = "World";

// "HtmlLink" may be fetched: an https address with a host. `why` says what is wrong.
bool IsAllowedPageAddress(const std::string& text, std::string& why);
// A redirect is followed only to https on the same host.
bool IsAllowedRedirect(const QUrl& from, const QUrl& to);
// The hook link of one of our element ids ("korvu-page:ButtonOK").
QString HookLink(const char* id);

enum class PageAction { None, Accept, Reject, CheckLink, Retry, OpenOutside };

// A click on a link of the page: our hooks act, http and https open in the user's
// browser, every other scheme does nothing.
PageAction DecidePageClick(const QUrl& link);

// The page as parsed and reduced. Thread: the UI thread; one per shown page.
class CSafePage {
public:
    CSafePage();
    ~CSafePage();
    CSafePage(const CSafePage&) = delete;
    CSafePage& operator=(const CSafePage&) = delete;

    // Parses and reduces the page; false (and why) when nothing could be parsed.
    bool Load(const std::string& html, std::string& why);
    bool HasElement(const std::string& id) const;
    // The element with that id (its whole markup) becomes that text, shown as text; false
    // when the page has no such element.
    bool ReplaceWithText(const std::string& id, const std::string& text);
    // The page's markup as the view shows it.
    std::string Html() const;

private:
    struct Doc;
    std::unique_ptr<Doc> m_doc;
};

// The "HtmlLink" page's state: the page, the link flag (set at start) and the text that
// "CheckLink" puts in place of "LinkCP". Thread: the UI thread.
class CHtmlLinkPage {
public:
    explicit CHtmlLinkPage(std::string htmlLink) : m_htmlLink(std::move(htmlLink)) {}

    bool Load(const std::string& html, std::string& why) { return m_page.Load(html, why); }
    // The page's own answers it lacks ("ButtonOK" missing leaves closing as the only answer).
    std::vector<std::string> MissingElements() const;
    // Toggles the link flag; "LinkCP", when there, becomes "HtmlLink" while the flag is set
    // and "World" while it is clear. True when the page changed.
    bool OnCheckLink();
    bool LinkFlag() const { return m_linkFlag; }
    std::string Html() const { return m_page.Html(); }
    const CSafePage& Page() const { return m_page; }

private:
    std::string m_htmlLink;
    CSafePage m_page;
    bool m_linkFlag = true;
};

}  // namespace VRK::Settings
