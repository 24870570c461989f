/*
 * Checks the text form of a tree of named nodes, from literal documents up to random trees sent
 * through a file and back. WriteText gives UTF-8 text with plain line feeds; saving turns it into
 * Latin-1 bytes with CRLF, and parsing or loading reverses that. A leaf's value stands in quotes,
 * or after a percent sign in an escaped form when the file cannot hold it plain. A failed parse or
 * load must leave the target tree alone, so those tests first give it something to keep.
 */
#include "ui/xml/xml_node.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "platform/file_util.h"
#include "platform/tests/temp_folder.h"

using namespace VRK::UI;
using VRK::Test::CTempFolder;

namespace {

// Gives the bytes as they are on disk, so tests can compare CRLF and Latin-1 exactly.
std::string ReadFile(const std::string& path)
{
    std::string bytes;
    VRK::Platform::ReadWholeFile(path, bytes);
    return bytes;
}

std::string TextOf(const CVRKPXMLNode& node)
{
    std::string text;
    node.WriteText(text, 0);
    return text;
}

TEST(XmlNode, FiveLineDocumentByteForByte)
{
    CTempFolder folder;
    CVRKPXMLNode root("CURRENT_USER");
    // AddChild takes ownership and returns the node, so the pointer stays usable for adding
    // grandchildren.
    CVRKPXMLNode* dock = root.AddChild(std::make_unique<CVRKPXMLNode>("DockManager"));
    dock->AddChild(std::make_unique<CVRKPXMLNode>("CBCount", "3"));
    ASSERT_EQ(SaveTreeToFile(root, folder.File("WorkSpace.xml"), "test"), SaveResult::Saved);
    EXPECT_EQ(ReadFile(folder.File("WorkSpace.xml")),
              "<CURRENT_USER>\r\n<DockManager>\r\n<CBCount>\"3\"</CBCount>\r\n</DockManager>\r\n</CURRENT_USER>\r\n");
}

TEST(XmlNode, WriteTextInsertsAtThePositionAndCounts)
{
    CVRKPXMLNode root("R");
    root.AddChild(std::make_unique<CVRKPXMLNode>("Empty"));
    std::string text = "head|";
    const std::size_t inserted = root.WriteText(text, text.size());
    EXPECT_EQ(text, "head|<R>\n<Empty>\"\"</Empty>\n</R>\n");
    // The count covers only what was inserted, without the five characters of "head|".
    EXPECT_EQ(inserted, text.size() - 5);
    // A root without children is still a branch.
    EXPECT_EQ(TextOf(CVRKPXMLNode("Solo", "lost")), "<Solo>\n</Solo>\n");
}

TEST(XmlNode, ParseCases)
{
    // A plain value is the leaf's body without its first and last characters, whatever the last
    // one is: "q"q" gives q"q, and "x gives nothing. A body must start with a quote, a percent
    // sign or a tag, or be empty. Names match by case, and a closing tag is paired by counting
    // nested tags of the same name. In the escaped row %41 is read as A and written back plain,
    // while the line feed keeps its %0A.
    struct Case {
        const char* text;
        bool ok;
        const char* rewritten;  // the tree written again (when ok)
    } const cases[] = {
        {"<r><a>\"1\"</a><b>\"\"</b></r>", true, "<r>\n<a>\"1\"</a>\n<b>\"\"</b>\n</r>\n"},
        {"<r>  <a>\"1\"</a>  </r>", true, "<r>\n<a>\"1\"</a>\n</r>\n"},                // outer blanks trimmed
        {"<r><a>\"1\"</a> <b>\"2\"</b></r>", false, ""},                               // blank between siblings
        {"<r><a>42</a></r>", false, ""},                                               // bare number
        {"<r><a></a></r>", true, "<r>\n<a>\"\"</a>\n</r>\n"},                          // empty element: empty leaf
        {"<?xml version=\"1.0\"?><r></r>", false, ""},                                 // declaration
        {"<r><a x=\"1\">\"v\"</a></r>", false, ""},                                    // attribute
        {"<r><a/></r>", false, ""},                                                    // empty-element tag
        {"<r><a>\"x\"</a>", false, ""},                                                // unclosed
        {"<r><a>\"q\"q\"</a></r>", true, "<r>\n<a>\"q\"q\"</a>\n</r>\n"},              // inner quotes kept
        {"<r><a>\"<b>\"</a></r>", true, "<r>\n<a>\"<b>\"</a>\n</r>\n"},                // other tags kept
        {"<r><a><a>\"1\"</a></a></r>", true, "<r>\n<a>\n<a>\"1\"</a>\n</a>\n</r>\n"},  // nesting counted
        {"<r><A>\"1\"</A><a>\"2\"</a></r>", true, "<r>\n<A>\"1\"</A>\n<a>\"2\"</a>\n</r>\n"},
        {"<r><a>\"x</a></r>", true, "<r>\n<a>\"\"</a>\n</r>\n"},  // last character dropped
        {"x<r></r>", false, ""},
        {"<r><a>%\"%41%0A\"</a></r>", true, "<r>\n<a>%\"A%0A\"</a>\n</r>\n"},  // escaped value
        {"<r><a>%\"%4\"</a></r>", false, ""},                                  // broken escape
        {"<r><a>%x</a></r>", false, ""},
    };
    for (const auto& c : cases) {
        // The name shows whether a refused document touched the tree.
        CVRKPXMLNode root("before");
        const bool ok = ParseDocument(root, c.text);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (ok)
            EXPECT_EQ(TextOf(root), c.rewritten) << c.text;
        else
            EXPECT_EQ(root.GetName(), "before") << c.text;
    }
}

TEST(XmlNode, ExtractElementFindsTheWholeElementOrNothing)
{
    std::string text = "<x>\"1\"</x><a> <a>\"2\"</a> </a>tail";
    std::string body;
    // The inner a is counted, so the match ends at the outer closing tag. The body comes back
    // without its outer blanks, and the element is cut out of the text.
    EXPECT_TRUE(CVRKPXMLNode::ExtractElement(text, "a", body));
    EXPECT_EQ(body, "<a>\"2\"</a>");
    EXPECT_EQ(text, "<x>\"1\"</x>tail");
    EXPECT_FALSE(CVRKPXMLNode::ExtractElement(text, "b", body));
    std::string open = "<a>\"1\"";
    // With no closing tag the call fails and the text stays whole.
    EXPECT_FALSE(CVRKPXMLNode::ExtractElement(open, "a", body));
    EXPECT_EQ(open, "<a>\"1\"");
}

TEST(XmlNode, LineBreaksOfTheFileAreDropped)
{
    CVRKPXMLNode root;
    // A blank between siblings would refuse the document, but these CR and LF characters go before
    // that rule applies.
    ASSERT_TRUE(ParseDocument(root, "<r>\r\n<a>\"1\"</a>\n<b>\"2\"</b>\r\n</r>\r\n"));
    EXPECT_EQ(root.GetName(), "r");
    ASSERT_EQ(root.Children().size(), 2u);
    EXPECT_EQ(root.Children()[1]->GetValue(), "2");
}

TEST(XmlNode, TooDeepATreeIsRefused)
{
    std::string text;
    // Writes kMaxDepth + 2 nested elements. The text is otherwise well formed, so only its depth
    // can refuse it.
    for (int i = 0; i <= CVRKPXMLNode::kMaxDepth + 1; ++i)
        text += "<a>";
    text += "\"v\"";
    for (int i = 0; i <= CVRKPXMLNode::kMaxDepth + 1; ++i)
        text += "</a>";
    CVRKPXMLNode root("keep");
    EXPECT_FALSE(ParseDocument(root, text));
    EXPECT_EQ(root.GetName(), "keep");
}

TEST(XmlNode, ValuesTheFileCannotHoldPlainAreEscaped)
{
    // A value is escaped when it holds a line break, a character outside Latin-1, or a tag that
    // could be taken for its own or an ancestor's. The tag <w> in the last row names no enclosing
    // element, so it stays plain.
    struct Case {
        const char* value;
        const char* line;
    } const cases[] = {
        {"two\nlines", "<v>%\"two%0Alines\"</v>"},
        {"euro \xE2\x82\xAC", "<v>%\"euro %E2%82%AC\"</v>"},
        {"x</v>y", "<v>%\"x%3C/v%3Ey\"</v>"},
        {"x<v>", "<v>%\"x%3Cv%3E\"</v>"},
        {"x</g>", "<v>%\"x%3C/g%3E\"</v>"},                   // an ancestor's closing tag
        {"caf\xC3\xA9 100%", "<v>\"caf\xC3\xA9 100%\"</v>"},  // Latin-1 and '%' stay plain
        {"<w>\"", "<v>\"<w>\"\"</v>"},
    };
    for (const auto& c : cases) {
        CVRKPXMLNode root("g");
        root.AddChild(std::make_unique<CVRKPXMLNode>("v", c.value));
        const std::string text = TextOf(root);
        // The added line feed makes the match run to the end of the leaf's line.
        EXPECT_NE(text.find(std::string(c.line) + "\n"), std::string::npos) << text;
        std::string bytes;
        ASSERT_TRUE(DocumentToFileBytes(text, bytes)) << text;
        CVRKPXMLNode back;
        ASSERT_TRUE(ParseDocument(back, bytes)) << text;
        EXPECT_EQ(back.Children().at(0)->GetValue(), c.value);
    }
}

TEST(XmlNode, NamesTheFileCannotHoldAreRefusedAndNothingIsWritten)
{
    CTempFolder folder;
    const std::string path = folder.File("s.xml");
    // Names have no escaped form, so one bad name refuses the whole save, and no file appears. A
    // leading slash would read as a closing tag; a slash further in is accepted below.
    for (const char* name : {"a<b", "a>b", "two\nlines", "\xE2\x82\xAC", "/x"}) {
        CVRKPXMLNode root("R");
        root.AddChild(std::make_unique<CVRKPXMLNode>(name, "1"));
        EXPECT_EQ(SaveTreeToFile(root, path, "test"), SaveResult::Unwritable) << name;
        EXPECT_FALSE(VRK::Platform::FileExists(path));
    }
    EXPECT_TRUE(CVRKPXMLNode::IsWritableName("Common-Qty/Lot"));
    EXPECT_TRUE(CVRKPXMLNode::IsWritableName("538"));
}

TEST(XmlNode, LatinOneOnDiskUtf8InMemory)
{
    CTempFolder folder;
    const std::string path = folder.File("s.xml");
    CVRKPXMLNode root("R");
    root.AddChild(std::make_unique<CVRKPXMLNode>("caf\xC3\xA9", "\xC3\xA9t\xC3\xA9"));
    ASSERT_EQ(SaveTreeToFile(root, path, "test"), SaveResult::Saved);
    // The é takes two bytes in memory, C3 A9, and one on disk, E9, in names as well as values.
    EXPECT_EQ(ReadFile(path), "<R>\r\n<caf\xE9>\"\xE9t\xE9\"</caf\xE9>\r\n</R>\r\n");
    CVRKPXMLNode back;
    ASSERT_EQ(LoadTreeFromFile(back, path, "test"), LoadResult::Loaded);
    EXPECT_EQ(back.FindChild("caf\xC3\xA9")->GetValue(), "\xC3\xA9t\xC3\xA9");
}

TEST(XmlNode, FailedLoadKeepsTheTree)
{
    CTempFolder folder;
    CVRKPXMLNode root("R");
    root.AddChild(std::make_unique<CVRKPXMLNode>("Keep", "1"));
    const std::string before = TextOf(root);

    EXPECT_EQ(LoadTreeFromFile(root, folder.File("missing.xml"), "test"), LoadResult::Missing);
    std::ofstream(folder.File("empty.xml")).close();
    EXPECT_EQ(LoadTreeFromFile(root, folder.File("empty.xml"), "test"), LoadResult::Empty);
    // The first leaf is valid and the bare 2 is not, so a load that filled the tree as it read
    // would leave traces. The temporary stream closes at the end of this statement, before the
    // load.
    std::ofstream(folder.File("bad.xml")) << "<Other>\r\n<a>\"1\"</a>\r\n<b>2</b>\r\n</Other>\r\n";
    EXPECT_EQ(LoadTreeFromFile(root, folder.File("bad.xml"), "test"), LoadResult::Malformed);
    EXPECT_EQ(TextOf(root), before);

    std::ofstream(folder.File("good.xml")) << "<Other>\r\n<a>\"1\"</a>\r\n</Other>\r\n";
    EXPECT_EQ(LoadTreeFromFile(root, folder.File("good.xml"), "test"), LoadResult::Loaded);
    EXPECT_EQ(root.GetName(), "Other");  // the file's top element renames the root
    EXPECT_EQ(root.FindChild("Keep"), nullptr);
    // The children now hang under the caller's own node, so their parent must be its address.
    EXPECT_EQ(root.FindChild("a")->GetParent(), &root);
}

TEST(XmlNode, SaveToAFolderThatDoesNotExistFails)
{
    CVRKPXMLNode root("R");
    // Saving does not create the folder, and this failure is told apart from an unwritable tree.
    EXPECT_EQ(SaveTreeToFile(root, "/nonexistent-korvu-folder/s.xml", "test"), SaveResult::OpenFailed);
}

// ---- Random trees ---------------------------------------------------------------------

std::string RandomText(std::mt19937& random, bool forName)
{
    // Values mix in tags of n0 and n1, names the tree itself uses, so they often look like the
    // markup around them.
    static const std::vector<std::string> pieces = {
        "a",  "B",  "7", "-", " ",    "/",     "Qty",  "\"",    "%",  "\xC3\xA9", "\xE2\x82\xAC",
        "\n", "\r", "<", ">", "<n0>", "</n0>", "<n1>", "</n1>", "\t", "%41",      "&"};
    // Leaves out angle brackets, slashes, line breaks and the euro sign, which could make the save
    // refuse a name.
    static const std::vector<std::string> namePieces = {"n0", "n1", "a", "B", "7", "-", " ", "\xC3\xA9", "%", "\""};
    const auto& source = forName ? namePieces : pieces;
    std::string text;
    // Values have 0 to 5 pieces and may be empty; names have 1 to 6 and never are.
    const int count = static_cast<int>(random() % 6) + (forName ? 1 : 0);
    for (int i = 0; i < count; ++i)
        text += source[random() % source.size()];
    return text;
}

void Grow(CVRKPXMLNode& node, std::mt19937& random, int depth)
{
    const int children = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < children; ++i) {
        auto child = std::make_unique<CVRKPXMLNode>(RandomText(random, true));
        // Calls at depth 4 make only leaves, so a tree has at most five levels below its root.
        // Each branch gets at least one child, so a childless node is a leaf.
        const bool branch = depth < 4 && random() % 3 == 0;
        CVRKPXMLNode* added = node.AddChild(std::move(child));
        if (branch)
            Grow(*added, random, depth + 1);
        else
            added->SetValue(RandomText(random, false));
    }
}

bool SameTree(const CVRKPXMLNode& a, const CVRKPXMLNode& b)
{
    if (a.GetName() != b.GetName() || a.Children().size() != b.Children().size())
        return false;
    // Values count only for leaves below the root, because a root's value is not written even when
    // it has no children.
    if (a.GetParent() != nullptr && a.Children().empty() && a.GetValue() != b.GetValue())
        return false;
    for (std::size_t i = 0; i < a.Children().size(); ++i) {
        if (!SameTree(*a.Children()[i], *b.Children()[i]))
            return false;
    }
    return true;
}

TEST(XmlNode, RandomTreesRoundTripThroughTheFile)
{
    CTempFolder folder;
    const std::string path = folder.File("random.xml");
    // The fixed seed, with plain remainders instead of library distributions, gives the same trees
    // on each platform, so a failing round can be repeated.
    std::mt19937 random(20261214);
    for (int round = 0; round < 400; ++round) {
        CVRKPXMLNode root("n0");
        Grow(root, random, 0);
        CVRKPXMLNode back;
        // Every tenth tree goes through a real file; the others through the same bytes in memory.
        if (round % 10 == 0) {
            ASSERT_EQ(SaveTreeToFile(root, path, "test"), SaveResult::Saved) << round;
            ASSERT_EQ(LoadTreeFromFile(back, path, "test"), LoadResult::Loaded) << round << "\n" << TextOf(root);
        } else {
            std::string bytes;
            ASSERT_TRUE(DocumentToFileBytes(TextOf(root), bytes)) << round;
            ASSERT_TRUE(ParseDocument(back, bytes)) << round << "\n" << TextOf(root);
        }
        ASSERT_TRUE(SameTree(root, back)) << round << "\n" << TextOf(root) << "\n---\n" << TextOf(back);
    }
}

}  // namespace
