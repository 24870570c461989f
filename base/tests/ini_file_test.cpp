/*
 * Checks the reading and writing of INI settings at two levels: CIniDocument edits a text in
 * memory, and free functions read and rewrite a file named by its path. Results are mostly
 * compared as whole texts, because an edit must leave comments, line ends and duplicate keys
 * around it as they were. The file tests work in a temporary folder and read the file back through
 * ReadAll, so what a function answers and what lies on disk are checked separately. Where a file
 * must not be rewritten, its inode number is compared before and after.
 */
#include "base/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/file_util.h"
#include "platform/tests/temp_folder.h"

using namespace VRK::Util;

namespace {

std::string ReadAll(const std::string& path)
{
    std::string text;
    VRK::Platform::ReadWholeFile(path, text);
    return text;
}

TEST(CIniDocument, CaseBlindLookupAndTrimmedValues)
{
    const CIniDocument document(
        "; settings\r\n"
        "[Common]\r\n"
        "  HostAddress = 10.0.0.1:9000  \r\n"
        "Quoted=\"  spaced  \"\r\n"
        ";HeartBeat=FALSE\r\n"
        "[Other]\r\n"
        "HostAddress=elsewhere\r\n");
    EXPECT_EQ(document.Get("COMMON", "hostaddress"), "10.0.0.1:9000");
    // Blanks around a bare value are trimmed, but those inside quotes belong to the value.
    EXPECT_EQ(document.Get("common", "QUOTED"), "  spaced  ");
    EXPECT_EQ(document.Get("COMMON", "HeartBeat"), std::nullopt);  // commented out
    EXPECT_EQ(document.Get("other", "HostAddress"), "elsewhere");
    EXPECT_EQ(document.Get("missing", "HostAddress"), std::nullopt);
}

TEST(CIniDocument, SetKeepsLayoutTable)
{
    // Each case is one Set and the whole text it must leave. A replaced value takes everything
    // behind the '=', so "autoLogin = 0" becomes "autoLogin =1" with the key's spelling and the
    // blank before the '=' kept. A new key goes before the blank line that closes its section.
    // Added lines use the text's own line end, or "\n" when it has none, and an unfinished last
    // line is ended first so that nothing is glued to it.
    struct Case {
        const char* name;
        const char* before;
        const char* section;
        const char* key;
        const char* value;
        const char* after;
    } const cases[] = {
        {"replace keeps spelling and spacing", "[COMMON]\r\nautoLogin = 0\r\n; note\r\n", "common", "AutoLogin", "1",
         "[COMMON]\r\nautoLogin =1\r\n; note\r\n"},
        {"new key goes behind the section's last line", "[COMMON]\nA=1\n\n[M2M TOOLBAR SIZE]\nW=3\n", "COMMON", "B",
         "2", "[COMMON]\nA=1\nB=2\n\n[M2M TOOLBAR SIZE]\nW=3\n"},
        {"new section at the end, CRLF kept", "[X]\r\nA=1", "COMMON", "Key", "v",
         "[X]\r\nA=1\r\n[COMMON]\r\nKey=v\r\n"},
        {"section header is the last line", "[COMMON]", "COMMON", "K", "v", "[COMMON]\nK=v\n"},
        {"empty file", "", "COMMON", "K", "", "[COMMON]\nK=\n"},
        {"lone CR ends the file", "[COMMON]\r\nA=1\r", "COMMON", "B", "2", "[COMMON]\r\nA=1\r\nB=2\r\n"},
    };
    for (const auto& c : cases) {
        CIniDocument document(c.before);
        ASSERT_TRUE(document.Set(c.section, c.key, c.value)) << c.name;
        EXPECT_EQ(document.Text(), c.after) << c.name;
    }
}

TEST(CIniDocument, RefusesTextsThatWouldBreakLines)
{
    CIniDocument document("[COMMON]\nA=1\n");
    // Taken as it is, this value would spill over into a second [COMMON] header and a Password key
    // of its own.
    EXPECT_FALSE(document.Set("COMMON", "A", "1\n[COMMON]\nPassword=x"));
    // Written out, this would be the line "A=B=1", which no longer shows where the key ends.
    EXPECT_FALSE(document.Set("COMMON", "A=B", "1"));
    EXPECT_FALSE(document.Set("COMMON", "", "1"));
    EXPECT_FALSE(document.Set("COM]MON", "A", "1"));
    // A refused Set must leave no partial change behind.
    EXPECT_EQ(document.Text(), "[COMMON]\nA=1\n");
}

TEST(ReadCommonIniString, WritesDefaultsBackAndKeepsTheRest)
{
    VRK::Test::CTempFolder folder;
    const std::string ini = folder.File("config.ini");
    ASSERT_TRUE(VRK::Platform::WriteFileAtomic(ini, "; user's note\r\n[common]\r\nhostaddress=h:1\r\n"));

    EXPECT_EQ(ReadCommonIniString(ini, "HostAddress", "unused"), "h:1");
    // A missing key is answered with the default and also added to the file. Without a default the
    // empty value is added too, as the bare line "BindingIP=".
    EXPECT_EQ(ReadCommonIniString(ini, "AutoLogin", "0"), "0");
    EXPECT_EQ(ReadCommonIniString(ini, "BindingIP"), "");
    EXPECT_EQ(ReadAll(ini), "; user's note\r\n[common]\r\nhostaddress=h:1\r\nAutoLogin=0\r\nBindingIP=\r\n");

    // An empty value is replaced by a default, and left alone without one.
    EXPECT_EQ(ReadCommonIniString(ini, "BindingIP"), "");
    EXPECT_EQ(ReadCommonIniString(ini, "bindingip", "0.0.0.0"), "0.0.0.0");
    // This read is given no default, so the address can only come from the file: the call above
    // stored its default and did not just return it.
    EXPECT_EQ(ReadIniString(ini, "COMMON", "BindingIP"), "0.0.0.0");
}

TEST(ReadCommonIniString, MissingFileIsCreatedWithTheDefault)
{
    VRK::Test::CTempFolder folder;
    const std::string ini = folder.File("config.ini");
    EXPECT_EQ(ReadCommonIniString(ini, "HeartBeat", "TRUE"), "TRUE");
    // A new file has no line end to follow, so it gets "\n".
    EXPECT_EQ(ReadAll(ini), "[COMMON]\nHeartBeat=TRUE\n");
    EXPECT_EQ(ReadIniString(folder.File("absent.ini"), "COMMON", "X", "d"), "d");
}

TEST(ConfigIni, DuplicateKeyReadsAndWritesTheFirst)
{
    VRK::Test::CTempFolder folder;
    const std::string ini = folder.File("config.ini");
    // The key stands twice in one section, in different spellings, and once more in a second
    // section of the same name. B also stands in [Other], whose "x" must not be taken for the one
    // in [common].
    ASSERT_TRUE(VRK::Platform::WriteFileAtomic(
        ini,
        "[COMMON]\r\nHostAddress=first:1\r\nhostaddress=second:2\r\n[Other]\r\nB=x\r\n[common]\r\n"
        "HOSTADDRESS=third:3\r\nB=4\r\n"));
    EXPECT_EQ(ReadIniString(ini, "COMMON", "HostAddress"), "first:1");
    EXPECT_EQ(ReadCommonIniString(ini, "HostAddress", "unused"), "first:1");
    // A key only the second section of the name holds is still found.
    EXPECT_EQ(ReadIniString(ini, "COMMON", "B"), "4");

    // The write must change the very line that reads find. Changing a later duplicate would leave
    // "first:1" in front of it, and the new value would never be read.
    ASSERT_TRUE(WriteIniString(ini, "COMMON", "HostAddress", "new:9"));
    EXPECT_EQ(ReadIniString(ini, "COMMON", "HostAddress"), "new:9");
    EXPECT_EQ(ReadAll(ini),
              "[COMMON]\r\nHostAddress=new:9\r\nhostaddress=second:2\r\n[Other]\r\nB=x\r\n[common]\r\n"
              "HOSTADDRESS=third:3\r\nB=4\r\n");
}

TEST(ConfigIni, OnlyAMatchedPairOfQuotesIsRemoved)
{
    // Quotes go only when the value starts and ends with the same mark and these are two separate
    // characters. A lone quote is both first and last character, yet it stays. Only the outer pair
    // is removed, so "a"b" gives a"b. Trimming comes first, which is why a quote between blanks
    // reads as the quote alone.
    const struct {
        const char* line;
        const char* value;
    } cases[] = {
        {"K=\"abc", "\"abc"}, {"K=abc\"", "abc\""},   {"K='abc\"", "'abc\""}, {"K=\"ab'", "\"ab'"},
        {"K=\"", "\""},       {"K='", "'"},           {"K= \" ", "\""},       {"K=\"\"", ""},
        {"K='a b'", "a b"},   {"K=\"a\"b\"", "a\"b"},
    };
    VRK::Test::CTempFolder folder;
    const std::string ini = folder.File("config.ini");
    for (const auto& c : cases) {
        ASSERT_TRUE(VRK::Platform::WriteFileAtomic(ini, std::string("[COMMON]\n") + c.line + "\nNext=1\n"));
        EXPECT_EQ(ReadIniString(ini, "COMMON", "K"), c.value) << c.line;
        // An unclosed quote must not run on and swallow the following line.
        EXPECT_EQ(ReadIniString(ini, "COMMON", "Next"), "1") << c.line;
    }
}

// Several keys in one rewrite leave the file as writing each in turn does: a changed key in
// place, an unchanged one untouched, a new one at its section's end, a new section at the
// end; a key whose value would break a line is refused alone. Nothing changed, nothing is
// rewritten; an unwritable file refuses them all.
TEST(WriteIniStrings, EndAsWritingEachInTurn)
{
    VRK::Test::CTempFolder folder;
    const std::string text = "; settings\r\n[COMMON]\r\nLoginId=OLD\r\nMagicSign = 77\r\n\r\n[OTHER]\r\nX=1\r\n";
    const std::string oneByOne = folder.File("one_by_one.ini"), together = folder.File("together.ini");
    ASSERT_TRUE(VRK::Platform::WriteFileAtomic(oneByOne, text));
    ASSERT_TRUE(VRK::Platform::WriteFileAtomic(together, text));
    const std::pair<std::string_view, std::string_view> values[] = {
        {"LoginId", "TRADER1"}, {"MagicSign", "77"}, {"Broken", "a\nb"}, {"HostAddress", "127.0.0.1:5000"}};
    for (const auto& [key, value] : values)
        WriteIniString(oneByOne, "COMMON", key, value);
    // The answer is false because of Broken alone; the comparison below shows that the other keys
    // were still handled.
    EXPECT_FALSE(WriteIniStrings(together, "COMMON", {values[0], values[1], values[2], values[3]}));
    const std::string expected = ReadAll(oneByOne);
    EXPECT_EQ(ReadAll(together), expected);
    // Pins the expected text itself, since the comparison above would also hold if both ways went
    // wrong alike. The new key belongs before the blank line that parts the sections.
    EXPECT_NE(expected.find("HostAddress=127.0.0.1:5000\r\n\r\n[OTHER]"), std::string::npos) << expected;

    EXPECT_TRUE(WriteIniStrings(together, "NEW", {{"A", "1"}, {"B", "2"}}));
    EXPECT_EQ(ReadAll(together), expected + "[NEW]\r\nA=1\r\nB=2\r\n");

    // Nothing to change: the file is not replaced (it stays the same file).
    struct stat first {
    }, second{};
    ASSERT_EQ(::stat(together.c_str(), &first), 0);
    // Names that differ only in case, with the values already held, count as no change.
    EXPECT_TRUE(WriteIniStrings(together, "common", {{"loginid", "TRADER1"}, {"MagicSign", "77"}}));
    ASSERT_EQ(::stat(together.c_str(), &second), 0);
    // Putting a new file in the old one's place would normally show as another inode number.
    EXPECT_EQ(first.st_ino, second.st_ino);

    EXPECT_FALSE(WriteIniStrings(folder.File("missing/config.ini"), "COMMON", {{"K", "v"}, {"L", "w"}}));
}

// The same reads and writes with and without a batch: inside it the files stay as they were
// while every read sees the writes, and the last batch's end leaves each file as the writes
// one by one did, writing only the files that changed.
TEST(CIniWriteBatch, HoldsTheWritesUntilTheLastEndsThenEndsAsWritingEachAtOnce)
{
    VRK::Test::CTempFolder folder;
    const std::string existing = "; kept\r\n[COMMON]\r\nLoginId=OLD\r\nMagicSign=0\r\n";
    const std::string direct = folder.File("direct.ini"), held = folder.File("held.ini");
    const std::string untouched = folder.File("untouched.ini"), fresh = folder.File("fresh.ini");
    const std::string directFresh = folder.File("direct_fresh.ini");
    for (const std::string& path : {direct, held, untouched})
        ASSERT_TRUE(VRK::Platform::WriteFileAtomic(path, existing));
    // Runs the same mix on an existing file and on one not yet there: reads that add defaults, a
    // new section, a key written twice and a deletion. The second write names the section in lower
    // case and must still hit the same key, so the read after it gives 100 and not 0.
    const auto writeAll = [](const std::string& ini, const std::string& iniFresh) {
        EXPECT_EQ(ReadCommonIniString(ini, "LoginId", "unused"), "OLD");
        EXPECT_EQ(ReadCommonIniString(ini, "HeartBeat", "TRUE"), "TRUE");
        EXPECT_TRUE(WriteIniString(ini, "M2M TOOLBAR SIZE", "M2M", "0"));
        EXPECT_TRUE(WriteIniStrings(ini, "m2m toolbar size", {{"m2m", "100"}, {"NetQty", "80"}}));
        EXPECT_TRUE(DeleteIniKey(ini, "COMMON", "MagicSign"));
        EXPECT_EQ(ReadIniString(ini, "M2M TOOLBAR SIZE", "M2M"), "100");
        EXPECT_EQ(ReadCommonIniString(iniFresh, "DprCheck", "1"), "1");
    };
    // Run outside a batch, this produces the texts that the held run must match in the end.
    writeAll(direct, directFresh);
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(untouched.c_str(), &before), 0);
    {
        CIniWriteBatch outer;
        {
            CIniWriteBatch inner;
            writeAll(held, fresh);
            // This file is only read inside the batch, so the end of the batch must not replace
            // it.
            EXPECT_EQ(ReadIniString(untouched, "COMMON", "LoginId"), "OLD");
        }
        // The inner batch has ended here, but the outer one still lives, so nothing may have
        // reached the disk.
        EXPECT_EQ(ReadAll(held), existing);
        EXPECT_FALSE(VRK::Platform::FileExists(fresh));
        // A file no write can reach answers true inside; its failure is only logged at the end.
        EXPECT_TRUE(WriteIniString(folder.File("missing/config.ini"), "COMMON", "K", "v"));
    }
    // The outer batch has ended, so its held changes must now be in the files.
    EXPECT_EQ(ReadAll(held), ReadAll(direct));
    EXPECT_EQ(ReadAll(fresh), ReadAll(directFresh));
    ASSERT_EQ(::stat(untouched.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_FALSE(VRK::Platform::FileExists(folder.File("missing/config.ini")));
    // Outside a batch the writes reach the file at once again.
    EXPECT_TRUE(WriteIniString(held, "COMMON", "LoginId", "NEW"));
    EXPECT_NE(ReadAll(held).find("LoginId=NEW"), std::string::npos);
}

TEST(WriteIniString, IntAndUnwritableFolder)
{
    VRK::Test::CTempFolder folder;
    const std::string ini = folder.File("config.ini");
    // The call answers with the number it was given, and the file holds it as text with its sign.
    EXPECT_EQ(WriteIniInt(ini, "M2M TOOLBAR SIZE", "Width", -120), -120);
    EXPECT_EQ(ReadIniString(ini, "m2m toolbar size", "WIDTH"), "-120");
    // The folder does not exist, so the file cannot be created, and outside a batch the caller
    // learns this at once.
    EXPECT_FALSE(WriteIniString(folder.File("missing/config.ini"), "COMMON", "K", "v"));
}

}  // namespace

TEST(CIniDocument, RemoveTakesTheKeysLineOnly)
{
    VRK::Util::CIniDocument document("[A]\r\nx=1\r\n[COMMON]\r\n; note\r\nMagicSign=0\r\nTail=2\r\n");
    EXPECT_TRUE(document.Remove("common", "magicsign"));
    EXPECT_EQ(document.Text(), "[A]\r\nx=1\r\n[COMMON]\r\n; note\r\nTail=2\r\n");
    // A key that is already gone answers false.
    EXPECT_FALSE(document.Remove("COMMON", "MagicSign"));
    // The section's last line goes together with its line end, so no blank line stays behind.
    EXPECT_TRUE(document.Remove("COMMON", "Tail"));
    EXPECT_EQ(document.Text(), "[A]\r\nx=1\r\n[COMMON]\r\n; note\r\n");
}
