// The test session must look like the users' machines: Japanese Windows.
#include <gtest/gtest.h>
#include <windows.h>

TEST(Environment, AnsiCodePageIsJapanese) {
    EXPECT_EQ(GetACP(), 932u) << "generate the ja_JP.UTF-8 locale and run under LANG=ja_JP.UTF-8 (tools/setup.sh)";
}
