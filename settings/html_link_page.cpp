/*
 * Parses a fetched page into a libxml2 tree, cuts that tree down in place, and decides which
 * addresses and clicks count. CSafePage::Load runs Reduce over the whole document before keeping
 * it, so lookups, replacements and Html work on the reduced tree. Hook elements become links built
 * by HookLink, and DecidePageClick reads the same form back when one is clicked. CHtmlLinkPage
 * adds the link flag on top. Nodes belong to the document while linked, so one that is taken out
 * must be freed by hand.
 */
#include "settings/html_link_page.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace VRK::Settings {

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// Gives "" both for a missing attribute and for an empty one. xmlGetProp returns a copy that the
// caller owns, so it is freed once the text is taken.
std::string Attr(xmlNodePtr node, const char* name)
{
    xmlChar* value = xmlGetProp(node, X(name));
    if (value == nullptr)
        return {};
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

std::string TextOf(xmlNodePtr node)
{
    xmlChar* value = xmlNodeGetContent(node);
    std::string text = value != nullptr ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Unlinking comes first: xmlFreeNode frees the node and its subtree but does not mend the pointers
// of its neighbours.
void Drop(xmlNodePtr node)
{
    xmlUnlinkNode(node);
    xmlFreeNode(node);
}

bool IsHookId(const std::string& id) { return id == kButtonOkId || id == kButtonCancelId || id == kCheckLinkId; }

// Elements that go with everything inside them: they run code, load other documents or
// take input the page could send somewhere.
const std::set<std::string>& DroppedElements()
{
    static const std::set<std::string> names{"script", "iframe", "frame",  "frameset", "object",   "embed",
                                             "applet", "link",   "meta",   "base",     "param",    "template",
                                             "svg",    "math",   "input",  "select",   "textarea", "option",
                                             "audio",  "video",  "source", "track",    "portal",   "dialog"};
    return names;
}

// Elements whose own tag goes but whose content stays.
bool IsUnwrapped(const std::string& name) { return name == "form" || name == "noscript"; }

// Attributes that name something to load or to send to.
const std::set<std::string>& DroppedAttributes()
{
    static const std::set<std::string> names{"background", "srcset", "lowsrc",     "dynsrc", "action",
                                             "formaction", "poster", "codebase",   "data",   "ping",
                                             "longdesc",   "usemap", "xlink:href", "target"};
    return names;
}

// A relative link has no scheme and stays, while "javascript:" and the page's own attempts at the
// hook scheme are refused. An empty href is not a valid QUrl and goes too.
bool IsSafeHref(const std::string& href)
{
    const QUrl url(QString::fromStdString(href));
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme.isEmpty() || scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// The prefix is 11 characters long and compared without case. Anything that would have to be
// loaded fails, relative paths included.
bool IsCarriedPicture(const std::string& src) { return Lower(src.substr(0, 11)) == "data:image/"; }

void CleanAttributes(xmlNodePtr node)
{
    for (xmlAttrPtr attr = node->properties; attr != nullptr;) {
        // Read before the removal, because xmlRemoveProp frees the attribute.
        xmlAttrPtr next = attr->next;
        const std::string name = Lower(reinterpret_cast<const char*>(attr->name));
        // The "on" prefix covers event attributes such as "onclick" without listing them.
        bool drop = name.rfind("on", 0) == 0 || DroppedAttributes().count(name) != 0;
        if (!drop && (name == "href" || name == "src")) {
            const std::string value = Attr(node, name.c_str());
            drop = name == "href" ? !IsSafeHref(value) : !IsCarriedPicture(value);
        }
        if (drop)
            xmlRemoveProp(attr);
        attr = next;
    }
}

// One of our elements becomes a link to its hook, keeping its text.
void MakeHook(xmlDocPtr doc, xmlNodePtr node, const std::string& id)
{
    // An input has no content, so its label is read from "value".
    std::string text = Lower(reinterpret_cast<const char*>(node->name)) == "input" ? Attr(node, "value") : TextOf(node);
    if (text.empty())
        text = id;
    // A new node is built instead of cleaning the old one, so no attribute or child element of the
    // page's hook survives, only its text.
    xmlNodePtr link = xmlNewDocNode(doc, nullptr, X("a"), nullptr);
    xmlSetProp(link, X("id"), X(id.c_str()));
    xmlSetProp(link, X("href"), X(HookLink(id.c_str()).toUtf8().constData()));
    xmlAddChild(link, xmlNewDocText(doc, X(text.c_str())));
    xmlReplaceNode(node, link);
    // xmlReplaceNode only unlinks the old node; freeing it is left to us.
    xmlFreeNode(node);
}

void Reduce(xmlDocPtr doc, xmlNodePtr parent)
{
    xmlNodePtr node = parent->children;
    while (node != nullptr) {
        // Taken before anything else because the branches below may free or replace the current
        // node.
        xmlNodePtr next = node->next;
        if (node->type == XML_ELEMENT_NODE) {
            const std::string name = Lower(reinterpret_cast<const char*>(node->name));
            const std::string id = Attr(node, "id");
            // The id is tested before the element name, so an input with the id "ButtonOK" and the
            // value "Agree" becomes a link reading "Agree" instead of being dropped. The walk goes
            // on past the new link; CleanAttributes would strip its href, whose scheme is neither
            // http nor https.
            if (IsHookId(id)) {
                MakeHook(doc, node, id);
            } else if (DroppedElements().count(name) != 0) {
                Drop(node);
            } else if (IsUnwrapped(name)) {
                xmlNodePtr first = node->children;
                for (xmlNodePtr child = node->children; child != nullptr;) {
                    // Read before the move, since unlinking clears the child's sibling pointers.
                    xmlNodePtr following = child->next;
                    xmlUnlinkNode(child);
                    xmlAddPrevSibling(node, child);
                    child = following;
                }
                Drop(node);
                if (first != nullptr)
                    next = first;
            } else {
                if (name == "button")
                    xmlNodeSetName(node, X("span"));
                CleanAttributes(node);
                Reduce(doc, node);
            }
        } else if (node->type != XML_TEXT_NODE && node->type != XML_CDATA_SECTION_NODE &&
                   node->type != XML_ENTITY_REF_NODE && node->type != XML_DTD_NODE) {
            Drop(node);  // comments and processing instructions
        }
        node = next;
    }
}

// Searches depth first in document order, so the first of several elements with the same id wins.
// The id must not be empty: Attr gives "" for an element without one, and that element would
// match.
xmlNodePtr FindById(xmlNodePtr node, const std::string& id)
{
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        if (Attr(node, "id") == id)
            return node;
        if (xmlNodePtr inner = FindById(node->children, id))
            return inner;
    }
    return nullptr;
}

}  // namespace

// `why` is written only on refusal; on success it keeps what the caller had in it.
bool IsAllowedPageAddress(const std::string& text, std::string& why)
{
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty()) {
        why = "not an https address";
        return false;
    }
    if (!url.userInfo().isEmpty()) {
        why = "an address with a user name";
        return false;
    }
    return true;
}

bool IsAllowedRedirect(const QUrl& from, const QUrl& to)
{
    // 443 stands in for a port that is not written, so an address without a port equals the same
    // one with ":443", while a move to 8443 is refused. The host must match whole, so a subdomain
    // counts as another site.
    return to.isValid() && to.scheme().toLower() == QLatin1String("https") &&
           to.host().compare(from.host(), Qt::CaseInsensitive) == 0 && to.port(443) == from.port(443);
}

QString HookLink(const char* id) { return QString::fromLatin1(kPageHookScheme) + u':' + QString::fromLatin1(id); }

PageAction DecidePageClick(const QUrl& link)
{
    const QString scheme = link.scheme().toLower();
    if (scheme == QLatin1String(kPageHookScheme)) {
        // A hook link has no "//", so the id is the path and keeps its case. After "//" it would
        // be the host, which QUrl lowercases, and these comparisons would fail.
        const QString hook = link.path();
        if (hook == QLatin1String(kButtonOkId))
            return PageAction::Accept;
        if (hook == QLatin1String(kButtonCancelId))
            return PageAction::Reject;
        if (hook == QLatin1String(kCheckLinkId))
            return PageAction::CheckLink;
        if (hook == QLatin1String(kRetryHook))
            return PageAction::Retry;
        return PageAction::None;
    }
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !link.host().isEmpty())
        return PageAction::OpenOutside;
    return PageAction::None;
}

struct CSafePage::Doc {
    xmlDocPtr doc = nullptr;
    ~Doc()
    {
        if (doc != nullptr)
            xmlFreeDoc(doc);
    }
};

CSafePage::CSafePage() : m_doc(std::make_unique<Doc>()) {}

// Defined here because unique_ptr needs the complete Doc to delete it, and the header only
// declares that type.
CSafePage::~CSafePage() = default;

bool CSafePage::Load(const std::string& html, std::string& why)
{
    constexpr int kOptions = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER;
    xmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", kOptions);
    if (doc == nullptr || xmlDocGetRootElement(doc) == nullptr) {
        if (doc != nullptr)
            xmlFreeDoc(doc);
        why = "the page holds no HTML";
        return false;
    }
    // xmlDoc begins with the same fields as xmlNode, so the document can serve as the parent.
    // Starting there also removes comments that stand outside the root element.
    Reduce(doc, reinterpret_cast<xmlNodePtr>(doc));
    // The earlier page is freed only now, so a failed parse leaves it in place.
    if (m_doc->doc != nullptr)
        xmlFreeDoc(m_doc->doc);
    m_doc->doc = doc;
    return true;
}

bool CSafePage::HasElement(const std::string& id) const
{
    return m_doc->doc != nullptr && FindById(m_doc->doc->children, id) != nullptr;
}

// The replacement is a bare text node without an id, so the same id is not found again unless the
// page held it twice. Markup characters in `text` are escaped when Html writes the page out.
bool CSafePage::ReplaceWithText(const std::string& id, const std::string& text)
{
    xmlNodePtr node = m_doc->doc != nullptr ? FindById(m_doc->doc->children, id) : nullptr;
    if (node == nullptr)
        return false;
    xmlReplaceNode(node, xmlNewDocText(m_doc->doc, X(text.c_str())));
    xmlFreeNode(node);
    return true;
}

std::string CSafePage::Html() const
{
    if (m_doc->doc == nullptr)
        return {};
    xmlChar* buffer = nullptr;
    int size = 0;
    htmlDocDumpMemoryFormat(m_doc->doc, &buffer, &size, 0);
    std::string html(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(std::max(size, 0)));
    xmlFree(buffer);
    return html;
}

// Works after the reduction because MakeHook gives the new link the old id. Before a successful
// Load both ids are missing.
std::vector<std::string> CHtmlLinkPage::MissingElements() const
{
    std::vector<std::string> missing;
    for (const char* id : {kButtonOkId, kButtonCancelId})
        if (!m_page.HasElement(id))
            missing.emplace_back(id);
    return missing;
}

bool CHtmlLinkPage::OnCheckLink()
{
    // The flag starts set, so the first call clears it and puts in kLinkClearedText. It turns even
    // when the element is not there.
    m_linkFlag = !m_linkFlag;
    return m_page.ReplaceWithText(kLinkCpId, m_linkFlag ? m_htmlLink : std::string(kLinkClearedText));
}

}  // namespace VRK::Settings
