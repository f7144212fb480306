// A word quoted for the shell reads back, through a real sh, as the text it was made from.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/paths.h"

namespace vqrlog::platform {
namespace {

std::string echoedBySh(const std::string& word) {
    const std::string command = "printf '%s' " + word;
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    if (!pipe) return "(no shell)";
    std::string out;
    char buffer[256];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        out.append(buffer, got);
    return out;
}

TEST(ShellWord, ReadsBackAsTheTextThroughSh) {
    for (const std::string text :
         {"/var/lib/vqrlog/proxy.db", "/srv/Proxy Logs/März/", "it's", "$HOME `id` \"a\\b\"",
          "~meier", "*.LOG", "a;b&c|d", "postgresql://meier:***@db/proxy?sslmode=require"})
        EXPECT_EQ(echoedBySh(shellWord(text)), text) << shellWord(text);
    EXPECT_EQ(shellWord("/var/lib/vqrlog/proxy.db"), "/var/lib/vqrlog/proxy.db");
}

}  // namespace
}  // namespace vqrlog::platform
