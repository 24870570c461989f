/*
 * Checks how config.ini is read, given its defaults, mended and searched for damage, and how login
 * fields and application folder paths are built. A test that touches the disk makes a temporary
 * folder, puts a chosen config.ini there or leaves it missing, runs one reader, and looks at the
 * values returned, the text left in the file, or both. The file matters because a read also
 * writes: it adds default keys and replaces a bad port range. Damage reports are seen through
 * RecordingDamagedFiles, which has to exist before the call it observes. Cipher keys, the settings
 * folder and the home variable belong to the whole process and outlast a test unless put back.
 */
#include "base/app_globals.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/app_paths.h"
#include "base/damaged_files.h"
#include "base/ini_file.h"
#include "base/tests/damaged_file_recorder.h"
#include "base/wire/rc4_key.h"
#include "platform/file_util.h"
#include "platform/tests/temp_folder.h"

using namespace VRK::KORV;

namespace {

TEST(LoginInfo, LoginIdFieldKeepsTwentyCharacters)
{
    LoginInfo login;
    EXPECT_EQ(login.GetLoginId(), "");
    // All 26 letters go in and come back from GetLoginId; only GetLoginIdField cuts the text,
    // after T, the twentieth letter. A shorter id such as U1 comes back without padding.
    login.SetLoginId("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(login.GetLoginId(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(login.GetLoginIdField(), "ABCDEFGHIJKLMNOPQRST");
    login.SetLoginId("U1");
    EXPECT_EQ(login.GetLoginIdField(), "U1");
    login.SetPassword("p");
    login.SetNewPassword("n");
    login.SetHostAddress("h:1");
    // Joining the three values checks at once that no setter wrote into another's field.
    EXPECT_EQ(login.GetPassword() + login.GetNewPassword() + login.GetHostAddress(), "pnh:1");
}

TEST(CommonSettings, ParsersTable)
{
    struct Case {
        const char* text;
        // An empty text counts as on, which is why the default line "HeartBeat=" still means a
        // beating heart. Of the other texts here only the two spellings of true do; "1" is off.
        bool heartBeat;
    } const beats[] = {{"", true}, {"TRUE", true}, {"true", true}, {"FALSE", false}, {"1", false}};
    for (const auto& c : beats)
        EXPECT_EQ(ParseHeartBeat(c.text), c.heartBeat) << c.text;

    struct Range {
        const char* text;
        // Both ends must be there, be plain digits and fit a port: 70000 is above 65535, "-5" has
        // no first number, and a leading space or a third part spoils the text.
        bool ok;
        PortRange range;
    } const ranges[] = {
        {"0-0", true, {0, 0}},  {"40000-40100", true, {40000, 40100}},
        {"40000", false, {}},   {"a-b", false, {}},
        {"1-70000", false, {}}, {"-5", false, {}},
        {" 1-2", false, {}},    {"1-2-3", false, {}},
    };
    for (const auto& c : ranges) {
        // Starting from 9-9, which no row expects, shows that a successful parse really stored its
        // result; even "0-0" has to overwrite it. After a refusal the range is not looked at.
        PortRange range{9, 9};
        EXPECT_EQ(ParsePortRange(c.text, range), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(range, c.range) << c.text;
        }
    }
}

TEST(CommonSettings, ReadWritesDefaultsAndMendsABadRange)
{
    VRK::Test::CTempFolder folder;
    const std::string ini = folder.File("config.ini");
    // A single port is not a range, so 9000 must come back as 0-0 while the good keys around it
    // keep their values.
    ASSERT_TRUE(VRK::Platform::WriteFileAtomic(ini, "[COMMON]\nHeartBeat=false\nLocalPortRange=9000\nMagicSign=77\n"));
    const CommonSettings read = ReadCommonSettings(ini);
    EXPECT_FALSE(read.heartBeat);
    EXPECT_EQ(read.localPortRange, (PortRange{0, 0}));
    EXPECT_EQ(read.magicSign, 77);
    // The read also replaced the bad text in the file, so the next start finds a valid range.
    EXPECT_EQ(VRK::Util::ReadIniString(ini, "COMMON", "LocalPortRange"), "0-0");

    VRK::Test::CTempFolder empty;
    // There is no config.ini in this folder: the read itself creates it.
    const CommonSettings fresh = ReadCommonSettings(empty.File("config.ini"));
    EXPECT_TRUE(fresh.heartBeat);
    EXPECT_EQ(fresh.magicSign, 0);
    std::string text;
    VRK::Platform::ReadWholeFile(empty.File("config.ini"), text);
    // The whole text is compared, so key order counts too. MagicSign and BrokerName are not among
    // the defaults written, and HeartBeat is written empty although it reads as on.
    EXPECT_EQ(text,
              "[COMMON]\nMulticastGroup=\nBindingIP=\nDPRCHECK=TRUE\nHeartBeat=\nHtmlLink=\nLocalPortRange=0-0\n");
}

// The [COMMON] keys of the process globals: what a file gives, what the read keeps, and
// the lines the file holds afterwards.
TEST(CommonSettings, KeysTable)
{
    struct Case {
        const char* file;
        // Zero is the same as having no sign: the first row starts with MagicSign=0 and ends with
        // the key gone from the file, while 7 stays.
        std::int32_t magicSign;
        bool heartBeat;
        PortRange range;
        const char* present;  // ';'-separated lines that must be in the file afterwards
        // These are sought anywhere in the file, not as whole lines, so "5000" proves that the
        // refused port is gone from the mended range too.
        const char* absent;   // ';'-separated texts that must not
    } const cases[] = {
        {"[COMMON]\nMagicSign=0\n", 0, true, {0, 0}, "LocalPortRange=0-0", "MagicSign"},
        {"[COMMON]\nMagicSign=7\n", 7, true, {0, 0}, "MagicSign=7", ""},
        {"[COMMON]\nHeartBeat=true\n", 0, true, {0, 0}, "HeartBeat=true", "MagicSign"},
        {"[COMMON]\nHeartBeat=No\n", 0, false, {0, 0}, "HeartBeat=No", ""},
        {"[COMMON]\nLocalPortRange=5000-6000\n", 0, true, {5000, 6000}, "LocalPortRange=5000-6000", ""},
        {"[COMMON]\nLocalPortRange=5000\n", 0, true, {0, 0}, "LocalPortRange=0-0", "5000"},
        {"[COMMON]\nDPRCHECK=FALSE\n", 0, true, {0, 0}, "DPRCHECK=FALSE", "DPRCHECK=TRUE"},
        {"", 0, true, {0, 0}, "DPRCHECK=TRUE;MulticastGroup=;BindingIP=;HtmlLink=", "CANCELPENDING;BrokerName"},
    };
    for (const auto& c : cases) {
        VRK::Test::CTempFolder folder;
        const std::string ini = folder.File("config.ini");
        // The last row writes a file of zero bytes, which must gain the same defaults as a missing
        // one.
        ASSERT_TRUE(VRK::Platform::WriteFileAtomic(ini, c.file));
        const CommonSettings read = ReadCommonSettings(ini);
        EXPECT_EQ(read.magicSign, c.magicSign) << c.file;
        EXPECT_EQ(read.heartBeat, c.heartBeat) << c.file;
        EXPECT_EQ(read.localPortRange, c.range) << c.file;
        std::string text;
        VRK::Platform::ReadWholeFile(ini, text);
        // Splits at ';'. For "a;b" the first find gives 1, so "a" is taken and start becomes 2;
        // the next find gives npos, which min turns into the size 3, so "b" is taken and start
        // becomes 4, ending the loop. An empty list gives no parts, so its row checks nothing.
        const auto parts = [](std::string_view list) {
            std::vector<std::string> out;
            std::size_t start = 0;
            while (start < list.size()) {
                const auto end = std::min(list.find(';', start), list.size());
                out.emplace_back(list.substr(start, end - start));
                start = end + 1;
            }
            return out;
        };
        for (const auto& line : parts(c.present))
            EXPECT_NE(text.find(line), std::string::npos) << c.file << " lacks " << line;
        for (const auto& line : parts(c.absent))
            EXPECT_EQ(text.find(line), std::string::npos) << c.file << " holds " << line;
    }
}

TEST(CommonSettings, TextKeysAreKeptAsRead)
{
    VRK::Test::CTempFolder folder;
    const std::string ini = folder.File("config.ini");
    ASSERT_TRUE(VRK::Platform::WriteFileAtomic(
        ini, "[COMMON]\nMulticastGroup=239.1.1.1\nBindingIP=10.0.0.2\nHtmlLink=https://x/y\nBrokerName=Acme\n"));
    const CommonSettings read = ReadCommonSettings(ini);
    EXPECT_EQ(read.multicastGroup, "239.1.1.1");
    EXPECT_EQ(read.bindingIp, "10.0.0.2");
    EXPECT_EQ(read.htmlLink, "https://x/y");
    EXPECT_EQ(read.brokerName, "Acme");
}

TEST(InstallCipherKeys, BuiltInKeysBecomeSettingsWithTheSameValue)
{
    VRK::Test::CTempFolder folder;
    const std::string ini = folder.File("config.ini");
    // The file does not exist yet; the call has to create it and store both built-in keys as
    // ordinary settings.
    ASSERT_TRUE(InstallCipherKeys(ini));
    EXPECT_EQ(VRK::Util::ReadIniString(ini, "COMMON", "PacketKey"), VRK::Base::BuildPacketKey());
    EXPECT_EQ(VRK::Util::ReadIniString(ini, "COMMON", "SettingsKey"), VRK::Base::DefaultSettingsKey());
    // Compares addresses, not key text: the process must point at the shared PacketKey object.
    EXPECT_EQ(VRK::Base::g_pPacketKey, &VRK::Base::PacketKey);
    // No path or key is passed here, so the round trip works with whatever key the install left in
    // the process.
    const std::string stored = VRK::Base::EncipherRememberedPassword("secret");
    EXPECT_EQ(VRK::Base::DecipherRememberedPassword(stored), "secret");
}

using VRK::Testing::RecordingDamagedFiles;

// What config.ini may hold that the program cannot use: each case one report at most, with
// a dated copy, the file left as it was; a key cut short is not installed.
TEST(CheckConfigIni, DamagedTextAndKeysOfAnotherFormAreReportedWithACopy)
{
    const std::string packet = VRK::Base::BuildPacketKey();
    const std::string settings = VRK::Base::DefaultSettingsKey();
    struct Case {
        const char* what;
        // A std::string, because one row holds a zero byte. Its length is given as 17: 9 for the
        // section line, 6 for "Port=1", the zero and the newline. Without the count the text would
        // end at the zero.
        std::string text;
        std::vector<std::string> found;  // pieces of the report; none: no report
    } cases[] = {
        {"clean", "\xEF\xBB\xBF[COMMON]\r\n; note\r\nPort=1\r\n\r\n  # other\nPacketKey=" + packet + "\n", {}},
        {"stray lines", "[COMMON]\nPort=1\ngarbage here\n=x\n", {"2 line(s)", "line 3"}},
        {"a zero byte", std::string("[COMMON]\nPort=1\0\n", 17), {"1 line(s)", "line 2"}},
        {"packet key cut short",
         "[COMMON]\nPacketKey=" + packet.substr(0, 20) + "\n",
         {"PacketKey is not a key of 32"}},
        {"settings key of other letters",
         "[COMMON]\nSettingsKey=" + settings.substr(1) + "!\n",
         {"SettingsKey is not a key of 25"}},
        {"both at once", "x\n[COMMON]\nSettingsKey=abc\n", {"1 line(s)", "; SettingsKey"}},
    };
    for (const Case& c : cases) {
        VRK::Test::CTempFolder folder;
        const std::string ini = folder.File("config.ini");
        ASSERT_TRUE(VRK::Platform::WriteFileAtomic(ini, c.text));
        // A new recorder for every case starts with an empty list, so the count below belongs to
        // this file alone.
        RecordingDamagedFiles notices;
        EXPECT_EQ(CheckConfigIni(ini), c.found.empty()) << c.what;
        std::string after;
        ASSERT_TRUE(VRK::Platform::ReadWholeFile(ini, after));
        // Checking must not mend: the bytes stay as they were, zero byte and line ends included.
        EXPECT_EQ(after, c.text) << c.what;
        if (c.found.empty()) {
            EXPECT_TRUE(notices.reports.empty()) << c.what;
            continue;
        }
        // ASSERT rather than EXPECT, since the lines below index reports[0].
        ASSERT_EQ(notices.reports.size(), 1u) << c.what;
        for (const std::string& piece : c.found)
            EXPECT_NE(notices.reports[0].What.find(piece), std::string::npos) << c.what << ": " << piece;
        std::string copy;
        ASSERT_TRUE(VRK::Platform::ReadWholeFile(notices.reports[0].KeptAs, copy)) << c.what;
        EXPECT_EQ(copy, c.text) << c.what;
        // These 20 characters are exactly what the cut-short case puts in the file, so a report
        // quoting the bad value would be caught there.
        EXPECT_EQ(notices.reports[0].What.find(packet.substr(0, 20)), std::string::npos) << "no key text shown";
    }

    // A key cut short is not installed: the built-in one serves.
    VRK::Test::CTempFolder folder;
    const std::string ini = folder.File("config.ini");
    ASSERT_TRUE(InstallCipherKeys(ini));
    // Taken while the built-in keys are installed. Enciphering the same word gives the same text
    // under the same key, so this can stand for the key in the comparison below.
    const std::string builtIn = VRK::Base::EncipherRememberedPassword("secret");
    ASSERT_TRUE(VRK::Platform::WriteFileAtomic(ini, "[COMMON]\nSettingsKey=" + settings.substr(0, 10) + "\n"));
    RecordingDamagedFiles notices;
    // A bad key is no failure of the install: it returns true, keeps the built-in key in use and
    // reports the damage itself.
    ASSERT_TRUE(InstallCipherKeys(ini));
    EXPECT_EQ(VRK::Base::EncipherRememberedPassword("secret"), builtIn);
    EXPECT_EQ(notices.reports.size(), 1u);
}

// A FIFO named config.ini is neither waited on nor replaced: reads give the defaults at
// once, writes are refused, and the user is told once.
TEST(CheckConfigIni, AFifoIsNotOpenedNorReplaced)
{
    VRK::Test::CTempFolder folder;
    const std::string ini = folder.File("config.ini");
    // Opening a FIFO for reading normally blocks until a writer comes, so a reader that skipped
    // the file type check would hang this test rather than fail it.
    ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
    RecordingDamagedFiles notices;
    EXPECT_FALSE(CheckConfigIni(ini));
    ASSERT_EQ(notices.reports.size(), 1u);
    EXPECT_NE(notices.reports[0].What.find("no regular file"), std::string::npos);
    // With no copy made, the notice has to say that the file stays where it is and must not name a
    // copy.
    const std::string notice = VRK::Base::DamagedFileNoticeText(notices.reports[0]);
    EXPECT_NE(notice.find("left in place"), std::string::npos) << notice;
    EXPECT_EQ(notice.find("kept as"), std::string::npos) << notice;
    EXPECT_EQ(VRK::Util::ReadCommonIniString(ini, "Port", "7"), "7");
    EXPECT_FALSE(VRK::Util::WriteIniString(ini, "COMMON", "Port", "8"));
    struct stat info {};
    ASSERT_EQ(::stat(ini.c_str(), &info), 0);
    // A writer that renames a new file over the old one would leave a regular file here.
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    std::string text;
    EXPECT_FALSE(VRK::Platform::ReadWholeFile(ini, text));
}

TEST(SettingsFolder, ConfigIniBesideSettings)
{
    // The folder is shared by the whole process, so it is put back at the end; EXPECT lets the
    // test reach that line even when the comparison fails.
    const std::string before = SettingsFolder();
    SetSettingsFolder("/srv/korvu");
    EXPECT_EQ(ConfigIniPath(), "/srv/korvu/config.ini");
    SetSettingsFolder(before);
}

TEST(MakeAppFolderPath, CreatesFoldersUnderTheApplicationFolder)
{
    VRK::Test::CTempFolder home;
    ::setenv(VRK::Platform::kHomeVariable, home.Path().c_str(), 1);
    // Backslashes in the folder part act as separators, and the missing folders are created on the
    // way; the file itself is only named.
    EXPECT_EQ(VRK::Util::MakeAppFolderPath("Data\\ShortCut", "Default.qrf"), home.File("Data/ShortCut/Default.qrf"));
    EXPECT_TRUE(VRK::Util::IsDirectory(home.File("Data/ShortCut")));
    EXPECT_EQ(VRK::Util::MakeAppFolderPath("Master"), home.File("Master"));
    EXPECT_EQ(VRK::Util::MakeAppFolderPath(""), "");
    // A ".." in either part gives an empty path. "Data/../.." would climb one level above the
    // application folder.
    EXPECT_EQ(VRK::Util::MakeAppFolderPath("Master", "../evil"), "");
    EXPECT_EQ(VRK::Util::MakeAppFolderPath("Data/../..", "x"), "");
    ::unsetenv(VRK::Platform::kHomeVariable);
}

}  // namespace
