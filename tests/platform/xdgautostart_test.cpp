/*
 * Checks that the autostart entry exists exactly while autostart is enabled, that enabling or
 * disabling twice is harmless, and that the program path in its Exec line is quoted and escaped
 * for desktop entries.
 */
#include "platform/xdgautostart.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace gavrello;

namespace {

QString entryOf(const XdgAutostart& autostart)
{
    QFile file(autostart.entryPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(XdgAutostartTest, OnExactlyWhileTheEntryExists)
{
    XdgAutostart autostart("/opt/gavrello/gavrello");
    EXPECT_FALSE(autostart.isEnabled());
    autostart.setEnabled(true);
    autostart.setEnabled(true); // twice rewrites the entry
    EXPECT_TRUE(autostart.isEnabled());
    // The entry starts the given path, in quotes, with --minimized, on a full line of its own.
    EXPECT_TRUE(entryOf(autostart).contains("\nExec=\"/opt/gavrello/gavrello\" --minimized\n"));
    autostart.setEnabled(false);
    EXPECT_FALSE(autostart.isEnabled());
    autostart.setEnabled(false); // nothing to remove is fine
}

TEST(XdgAutostartTest, ExecArgumentsAreQuotedForDesktopEntries)
{
    // The expected texts show two layers: the path goes in double quotes, % is doubled, and each
    // $, ", ` and backslash gets a backslash; every backslash is then doubled again, so one
    // backslash in the path becomes four.
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/My Apps/gavrello", R"("/opt/My Apps/gavrello")"},
        {"/opt/100%/gavrello", R"("/opt/100%%/gavrello")"},
        {"/opt/$HOME/ga\"v`r", R"("/opt/\\$HOME/ga\\"v\\`r")"},
        {"/opt/back\\slash", R"("/opt/back\\\\slash")"},
    };
    for (const auto& [path, quoted] : cases)
        EXPECT_EQ(XdgAutostart::quoteExecArgument(path), quoted) << path;
}

} // namespace
