#include "app/settings.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace vqrlog {
namespace {

struct SettingsCase {
    const char* name;
    const char* content;  // nullptr: no file
    const char* accessDB;
    const char* logpath;
};

class SettingsFile : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsFile, GivesWhatTheProfileHolds) {
    testing::TempDir dir;
    if (GetParam().content) dir.write("vqrlog.ini", GetParam().content);
    const auto settings = readSettings(dir / "vqrlog.ini");
    EXPECT_EQ(settings.accessDB, GetParam().accessDB);
    EXPECT_EQ(settings.logpath, GetParam().logpath);
}

const std::string k300(300, 'p');
const std::string k255(255, 'p');
const std::string kLongValue = "[VQRLOG]\nLogpath=" + k300 + "\n";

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

}  // namespace
}  // namespace vqrlog
