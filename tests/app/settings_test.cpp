/*
 * Writes small vqrlog.ini files into a temporary folder and checks what readSettings makes of
 * them: the values, paths taken relative to the file, or an error for a file it refuses to read.
 * KeepMonths is handled in two steps: readSettings keeps its text, and monthsKept then turns that
 * text into a count, into nothing, or into an error. A wrong count therefore does not cost the
 * other settings.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vqrlog {
namespace {

// One file and the two values expected from it; "" stands for a key that is not set.
struct SettingsCase {
    const char* name;
    const char* content;  // nullptr: no file
    const char* accessDB;
    const char* logpath;
};

class SettingsFile : public ::testing::TestWithParam<SettingsCase> {};

// An absent file is no error: the row no_file expects success with both values empty.
TEST_P(SettingsFile, GivesWhatTheProfileHolds) {
    testing::TempDir dir;
    if (GetParam().content) dir.write("vqrlog.ini", GetParam().content);
    const auto settings = readSettings(dir / "vqrlog.ini");
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->accessDB, GetParam().accessDB);
    EXPECT_EQ(settings->logpath, GetParam().logpath);
}

// One slash and 299 letters make 300 characters; k255 is the first 255 of them, which is what the
// row cut_to_255 expects to be left of the value.
const std::string k300 = "/" + std::string(299, 'p');
const std::string k255 = "/" + std::string(254, 'p');
// The rows keep just the pointers from c_str(), so these strings must live as long as the tests
// run; a temporary in the table would leave a dangling pointer.
const std::string kLongValue = "[VQRLOG]\nLogpath=" + k300 + "\n";

// Blanks around a value go, those inside it stay. Quotes are taken off, and a semicolon within
// them belongs to the value. Section and key names match in either case, and of two equal keys the
// first counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFile,
    ::testing::Values(SettingsCase{"no_file", nullptr, "", ""},
                      SettingsCase{"both",
                                   "[VQRLOG]\r\nAccessDB=/data/proxy.db\r\nLogpath=/logs\r\n",
                                   "/data/proxy.db", "/logs"},
                      SettingsCase{"blanks_around", "[VQRLOG]\nAccessDB =   /data/a b.db   \n",
                                   "/data/a b.db", ""},
                      SettingsCase{"only_logpath", "[VQRLOG]\nLogpath=/logs/\n", "", "/logs/"},
                      SettingsCase{"names_in_other_case", "[vqrlog]\naccessdb=/x.db\nLOGPATH=/l\n",
                                   "/x.db", "/l"},
                      SettingsCase{"quoted_with_semicolon", "[VQRLOG]\nLogpath=\"/logs;old/\"\n",
                                   "", "/logs;old/"},
                      SettingsCase{"other_section", "[OTHER]\nAccessDB=/x.db\n", "", ""},
                      SettingsCase{"first_of_two",
                                   "[VQRLOG]\nAccessDB=/first.db\nAccessDB=/second.db\n",
                                   "/first.db", ""},
                      SettingsCase{"cut_to_255", kLongValue.c_str(), "", k255.c_str()}),
    testing::CaseName());

// A scheduled run starts in "/": a relative path in its settings file means one beside the file.
TEST(SettingsFile, ReadsARelativePathAsBesideTheFile) {
    testing::TempDir dir;
    // The blanks around ../logs/ are dropped before it is joined to the folder. The joined path is
    // not tidied up: the result expected below still holds "etc/../logs/".
    const auto file = dir.write(
        "etc/vqrlog.ini", "[VQRLOG]\nAccessDB=proxy.db\nLogpath= ../logs/ \nreportdir=seiten\n");
    const auto settings = readSettings(file);
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->accessDB, (dir / "etc" / "proxy.db").string());
    EXPECT_EQ(settings->logpath, (dir / "etc" / "../logs/").string());
    EXPECT_EQ(settings->reportDir, (dir / "etc" / "seiten").string());

    // Absolute paths and a database URL stay as they are, though the file lies in the same folder;
    // put behind "etc/", the URL would no longer name a server.
    const auto server = dir.write("etc/server.ini",
                                  "[VQRLOG]\nAccessDB=postgresql://vqrlog@db/proxy\nLogpath=/srv/"
                                  "logs\nReportDir=/srv/vqrlog\n");
    const auto asWritten = readSettings(server);
    ASSERT_TRUE(asWritten) << asWritten.error();
    EXPECT_EQ(asWritten->accessDB, "postgresql://vqrlog@db/proxy");
    EXPECT_EQ(asWritten->logpath, "/srv/logs");
    EXPECT_EQ(asWritten->reportDir, "/srv/vqrlog");
}

// The window shows what the default file says; relative to the working folder it means the same.
TEST(SettingsFile, GivesTheDefaultFilesRelativePathsAsWritten) {
    testing::TempDir dir;
    dir.write("vqrlog.ini", "[VQRLOG]\nAccessDB=proxy.db\nLogpath=logs\n");
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const auto settings = readSettings();
    // The working folder belongs to the whole process. It is set back before the first ASSERT,
    // because a failing ASSERT leaves the test at once and later tests would then run in this
    // folder.
    std::filesystem::current_path(before);
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->accessDB, "proxy.db");
    EXPECT_EQ(settings->logpath, "logs");
}

// Here make puts something that must be refused at the path file, which lies in dir.
struct RefusedCase {
    const char* name;
    std::function<void(const testing::TempDir& dir, const std::filesystem::path& file)> make;
    const char* why;  // what the message says after the file's name
};

class RefusedSettingsFile : public ::testing::TestWithParam<RefusedCase> {};

// Never waited for, never read without end: refused with a message, whichever file it is.
TEST_P(RefusedSettingsFile, IsSaidAndNeverReadInFull) {
    testing::TempDir dir;
    const auto file = dir / "vqrlog.ini";
    GetParam().make(dir, file);
    // Opening a pipe without a writer normally blocks, and /dev/zero has no end, so the kind of
    // file must be settled before reading. If that check broke, these rows could hang instead of
    // failing.
    const auto settings = readSettings(file);
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error(), "ERROR: Die Einstellungsdatei " + file.string() + GetParam().why);
}

const char* const kNotRegular =
    " ist keine gewöhnliche Datei (sondern ein Ordner, eine benannte Pipe oder ein Gerät); sie "
    "wird nicht gelesen.";

// Puts a valid file at the front and stretches it with NUL bytes, so that the size alone decides
// whether it is read. The size must not be below the length of the text, or the settings would be
// cut off.
std::filesystem::path writeOfSize(const testing::TempDir& dir, std::uintmax_t size) {
    const auto file = dir.write("vqrlog.ini", "[VQRLOG]\nLogpath=/logs\n");
    std::filesystem::resize_file(file, size);
    return file;
}

// The link row shows that the target of a link is judged, not the link itself. The ASSERT in the
// fifo row leaves just the lambda; the test body goes on after it.
const RefusedCase kRefusedCases[] = {
#ifndef _WIN32
    {"fifo", [](const auto&, const auto& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
     kNotRegular},
    {"link_to_dev_zero",
     [](const auto&, const auto& file) { std::filesystem::create_symlink("/dev/zero", file); },
     kNotRegular},
#endif
    {"folder", [](const auto&, const auto& file) { std::filesystem::create_directory(file); },
     kNotRegular},
    {"larger_than_allowed",
     [](const auto& dir, const auto&) { writeOfSize(dir, kMaxSettingsFileBytes + 1); },
     " ist grösser als 1 MiB; sie wird nicht gelesen."},
};

INSTANTIATE_TEST_SUITE_P(Cases, RefusedSettingsFile, ::testing::ValuesIn(kRefusedCases),
                         testing::CaseName());

// With refused false, empty months mean that every month is kept; with refused true, months is not
// looked at.
struct KeepMonthsCase {
    const char* name;
    const char* line;  // in the section, after AccessDB; "" for none
    std::optional<int> months;
    bool refused = false;
};

class KeepMonths : public ::testing::TestWithParam<KeepMonthsCase> {};

// Off unless set; a value that is not a plain count of months is refused, never read as some
// other count: it decides which months are let go.
TEST_P(KeepMonths, GivesTheMonthsKeptOrRefusesTheValue) {
    testing::TempDir dir;
    // Each file also holds KeepMonths=7 in another section. A reader that ignored sections would
    // give 7 for the row not_set, where nothing is expected.
    const auto file = dir.write("vqrlog.ini", std::string("[VQRLOG]\nAccessDB=/data/proxy.db\n") +
                                                  GetParam().line + "\n[OTHER]\nKeepMonths=7\n");
    const auto settings = readSettings(file);
    ASSERT_TRUE(settings) << settings.error();  // the other settings are read regardless
    EXPECT_EQ(settings->accessDB, "/data/proxy.db");
    const auto kept = monthsKept(*settings);
    if (GetParam().refused) {
        ASSERT_FALSE(kept);
        // The message repeats the value as it was read, so the user can find it in the file.
        EXPECT_EQ(kept.error(), "KeepMonths=" + settings->keepMonths +
                                    " ist keine ganze Zahl von 1 bis 1200. KeepMonths sagt, wie "
                                    "viele Monate ein Monat nach seinem Ende gespeichert bleibt; "
                                    "leer oder weggelassen bleiben alle Monate.");
        return;
    }
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(*kept, GetParam().months);
}

// The range is tested at its upper edge, 1200 against 1201, and 0 is refused rather than taken as
// "off". 012 is decimal 12, not octal 10, and 99999999999 does not fit a 32-bit int, so it must be
// refused and not wrapped to some smaller count.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeepMonths,
    ::testing::Values(KeepMonthsCase{"not_set", "", {}}, KeepMonthsCase{"empty", "KeepMonths=", {}},
                      KeepMonthsCase{"twelve", "KeepMonths=12", 12},
                      KeepMonthsCase{"blanks_and_other_case", "keepmonths =  24 ", 24},
                      KeepMonthsCase{"leading_zero", "KeepMonths=012", 12},
                      KeepMonthsCase{"first_of_two", "KeepMonths=3\nKeepMonths=4", 3},
                      KeepMonthsCase{"most", "KeepMonths=1200", 1200},
                      KeepMonthsCase{"zero", "KeepMonths=0", {}, true},
                      KeepMonthsCase{"too_many", "KeepMonths=1201", {}, true},
                      KeepMonthsCase{"beyond_any_int", "KeepMonths=99999999999", {}, true},
                      KeepMonthsCase{"negative", "KeepMonths=-12", {}, true},
                      KeepMonthsCase{"plus_sign", "KeepMonths=+12", {}, true},
                      KeepMonthsCase{"with_a_word", "KeepMonths=12 Monate", {}, true},
                      KeepMonthsCase{"fraction", "KeepMonths=1.5", {}, true},
                      KeepMonthsCase{"years", "KeepMonths=1y", {}, true}),
    testing::CaseName());

// The limit is inclusive: exactly kMaxSettingsFileBytes is read, while one byte more is refused in
// the row larger_than_allowed.
TEST(SettingsFile, ReadsAFileOfTheLargestSizeAllowed) {
    testing::TempDir dir;
    // The NUL bytes that fill it up are a line without a key.
    const auto file = writeOfSize(dir, kMaxSettingsFileBytes);
    const auto settings = readSettings(file);
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->logpath, "/logs");
}

}  // namespace
}  // namespace vqrlog
