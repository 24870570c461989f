// The broker's terms page: which addresses are fetched and followed, what a click does, the
// page reduced to markup that can do nothing by itself, and "CheckLink" with "LinkCP".

#include <gtest/gtest.h>

#include "settings/html_link_page.h"

namespace VRK::Settings {
namespace {

TEST(HtmlLinkPage, OnlyHttpsAddressesWithAHostAreFetched)
{
    struct Case {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        {"https://broker.example/terms.html", true},
        {"HTTPS://broker.example:8443/t?x=1", true},
        {"http://broker.example/terms.html", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://broker.example/terms.html", false},
        {"https:///no-host", false},
        {"https://user:secret@broker.example/", false},
        {"broker.example/terms.html", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        std::string why;
        EXPECT_EQ(IsAllowedPageAddress(c.address, why), c.allowed);
        EXPECT_EQ(why.empty(), c.allowed);
    }
}

TEST(HtmlLinkPage, RedirectsStayOnHttpsAndOnTheSameHost)
{
    const QUrl from(QStringLiteral("https://broker.example/terms"));
    struct Case {
        const char* to;
        bool allowed;
    };
    const Case cases[] = {
        {"https://broker.example/terms/v2", true},    {"https://BROKER.example/other", true},
        {"http://broker.example/terms", false},       {"https://elsewhere.example/terms", false},
        {"https://broker.example:8443/terms", false}, {"file:///etc/passwd", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        EXPECT_EQ(IsAllowedRedirect(from, QUrl(QString::fromLatin1(c.to))), c.allowed);
    }
}

TEST(HtmlLinkPage, AClickActsOnOurHooksOpensWebLinksOutsideAndIgnoresTheRest)
{
    struct Case {
        const char* link;
        PageAction action;
    };
    const Case cases[] = {
        {"korvu-page:ButtonOK", PageAction::Accept},
        {"korvu-page:ButtonCancel", PageAction::Reject},
        {"korvu-page:CheckLink", PageAction::CheckLink},
        {"korvu-page:Retry", PageAction::Retry},
        {"korvu-page:Other", PageAction::None},
        {"https://broker.example/more", PageAction::OpenOutside},
        {"http://broker.example/more", PageAction::OpenOutside},
        {"javascript:document.getElementById('ButtonOK').click()", PageAction::None},
        {"file:///etc/passwd", PageAction::None},
        {"mailto:desk@broker.example", PageAction::None},
        {"data:text/html,<b>x</b>", PageAction::None},
        {"relative/page.html", PageAction::None},
        {"https:", PageAction::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(DecidePageClick(QUrl(QString::fromLatin1(c.link))), c.action);
    }
}

const char* const kPage = R"HTML(<html><head>
<script>document.getElementById('ButtonOK').click();</script>
<link rel="stylesheet" href="https://evil.example/x.css">
<meta http-equiv="refresh" content="0;url=https://evil.example/">
<base href="https://evil.example/">
</head><body onload="steal()">
<p id="intro" onclick="steal()" style="color: navy">Read these terms.</p>
<iframe src="https://evil.example/frame"></iframe>
<object data="x.swf"></object>
<form action="https://evil.example/post"><p>In a form</p><input type="text" name="secret"></form>
<img src="file:///etc/passwd"><img src="https://evil.example/track.png">
<img src="data:image/png;base64,iVBORw0KGgo=">
<a href="javascript:steal()">run</a>
<a href="https://broker.example/full-terms">full terms</a>
<!-- a comment -->
<span id="LinkCP">old</span>
<button id="ButtonOK" onclick="x()">I <b>Accept</b></button>
<input id="ButtonCancel" type="button" value="Decline">
<a id="CheckLink" href="javascript:toggle()">Change link</a>
<div id="Other">plain</div>
</body></html>)HTML";

TEST(HtmlLinkPage, ThePageIsReducedToMarkupThatDoesNothingByItself)
{
    CSafePage page;
    std::string why;
    ASSERT_TRUE(page.Load(kPage, why)) << why;
    const std::string html = page.Html();
    for (const char* gone :
         {"<script", "getElementById", "<link", "<meta http-equiv=\"refresh\"", "<base", "onload", "onclick", "<iframe",
          "<object", "<form", "<input", "secret", "file:", "track.png", "javascript:", "evil.example", "a comment"})
        EXPECT_EQ(html.find(gone), std::string::npos) << gone << "\n" << html;
    for (const char* kept : {"Read these terms.", "In a form", "data:image/png;base64,iVBORw0KGgo=",
                             "https://broker.example/full-terms", "style=\"color: navy\"", "plain"})
        EXPECT_NE(html.find(kept), std::string::npos) << kept << "\n" << html;
    // Our elements, whatever they were, are links to the hooks, keeping their text.
    EXPECT_NE(html.find("<a id=\"ButtonOK\" href=\"korvu-page:ButtonOK\">I Accept</a>"), std::string::npos) << html;
    EXPECT_NE(html.find("<a id=\"ButtonCancel\" href=\"korvu-page:ButtonCancel\">Decline</a>"), std::string::npos)
        << html;
    EXPECT_NE(html.find("<a id=\"CheckLink\" href=\"korvu-page:CheckLink\">Change link</a>"), std::string::npos)
        << html;
    EXPECT_TRUE(page.HasElement("LinkCP"));
    EXPECT_FALSE(page.HasElement("Nothing"));
}

TEST(HtmlLinkPage, AHookOnADivOrAPlainAnchorKeepsItsText)
{
    CSafePage page;
    std::string why;
    ASSERT_TRUE(
        page.Load("<div id=\"ButtonOK\">  Agree  </div><a id=\"ButtonCancel\">No</a>"
                  "<p id=\"CheckLink\"></p>",
                  why));
    const std::string html = page.Html();
    EXPECT_NE(html.find("href=\"korvu-page:ButtonOK\">Agree</a>"), std::string::npos) << html;
    EXPECT_NE(html.find("href=\"korvu-page:ButtonCancel\">No</a>"), std::string::npos) << html;
    EXPECT_NE(html.find("href=\"korvu-page:CheckLink\">CheckLink</a>"), std::string::npos) << html;
}

TEST(HtmlLinkPage, CheckLinkPutsWorldInPlaceOfLinkCpThenOnlyToggles)
{
    CHtmlLinkPage page("https://broker.example/<b>terms</b>");
    std::string why;
    ASSERT_TRUE(
        page.Load("<p>Link: <span id=\"LinkCP\"><i>old</i></span>.</p>"
                  "<a id=\"CheckLink\">toggle</a><a id=\"ButtonOK\">OK</a>",
                  why));
    EXPECT_TRUE(page.LinkFlag());
    EXPECT_EQ(page.MissingElements(), std::vector<std::string>{"ButtonCancel"});

    EXPECT_TRUE(page.OnCheckLink());
    EXPECT_FALSE(page.LinkFlag());
    EXPECT_NE(page.Html().find("<p>Link: World.</p>"), std::string::npos) << page.Html();
    EXPECT_FALSE(page.Page().HasElement("LinkCP"));

    EXPECT_FALSE(page.OnCheckLink());  // no "LinkCP" any more: the flag alone
    EXPECT_TRUE(page.LinkFlag());
    EXPECT_FALSE(page.OnCheckLink());
    EXPECT_FALSE(page.LinkFlag());
}

TEST(HtmlLinkPage, TheHtmlLinkTextReplacesLinkCpAsTextNeverAsMarkup)
{
    CHtmlLinkPage page("https://x.example/?a=<script>alert(1)</script>&b=<b>bold</b>");
    std::string why;
    // A page whose "LinkCP" holds "CheckLink" itself: cleared, then set back.
    ASSERT_TRUE(page.Load("<p><span id=\"LinkCP\">x</span></p><a id=\"CheckLink\">t</a>", why));
    EXPECT_TRUE(page.OnCheckLink());  // flag clear: "World"
    ASSERT_TRUE(page.Load("<p><span id=\"LinkCP\">x</span></p>", why));
    EXPECT_TRUE(page.OnCheckLink());  // flag set again: the address, as text
    const std::string html = page.Html();
    EXPECT_EQ(html.find("<script>"), std::string::npos) << html;
    EXPECT_EQ(html.find("<b>"), std::string::npos) << html;
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos) << html;
}

TEST(HtmlLinkPage, BytesThatAreNoHtmlAreRefused)
{
    CSafePage page;
    std::string why;
    EXPECT_FALSE(page.Load("", why));
    EXPECT_FALSE(why.empty());
    EXPECT_TRUE(page.Html().empty());
}

}  // namespace
}  // namespace VRK::Settings
