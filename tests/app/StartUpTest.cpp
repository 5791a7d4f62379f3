// Before the window shows: the sandbox decision as root, and one window per data folder.
#include "app/StartUp.h"
#include "support/TempDataFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace zvrd;

namespace {

TEST(StartUpTest, TheSandboxIsOffOnlyForRootWithoutAChoiceOfItsOwn) {
    struct Case {
        unsigned user;
        QByteArray flags;
        QByteArray disable;
        bool off;
    };
    const Case cases[] = {
        {0, "", "", true},
        {0, "--disable-gpu", "0", true},
        {0, "--disable-gpu --no-sandbox", "", false}, // the user's own switch stays as it is
        {0, "", "1", false},
        {1000, "", "", false},
        {1000, "--no-sandbox", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sandboxMustBeOff(c.user, c.flags, c.disable), c.off)
            << c.user << " " << c.flags.constData() << " " << c.disable.constData();
}

// A second start on the same folder brings the first window forward and leaves with 0; another
// folder has a window of its own.
TEST(StartUpTest, ASecondStartRaisesTheFirstWindowAndLeaves) {
    test::TempDataFolder folder;
    int raised = 0;
    SingleInstance first(folder.path());
    ASSERT_FALSE(first.raiseRunning());
    ASSERT_TRUE(first.listen([&] { ++raised; }));

    QProcess second;
    second.start(QStringLiteral(ZVRD_WINDOW), {QStringLiteral("--data"), folder.path()});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return second.state() == QProcess::NotRunning || second.waitForFinished(10); },
        60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(
        QString::fromUtf8(second.readAllStandardError()).contains(QStringLiteral("已经打开")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return raised == 1; }, 5000));

    test::TempDataFolder other;
    EXPECT_FALSE(SingleInstance(other.path()).raiseRunning());

    // The same socket, once another account owns it, is nobody this user asks to come forward.
    if (geteuid() != 0)
        return;
    ASSERT_EQ(chown(QFile::encodeName(first.serverName()).constData(), 65534, 65534), 0);
    EXPECT_FALSE(SingleInstance(folder.path()).raiseRunning());
    QTest::qWait(200);
    EXPECT_EQ(raised, 1);
}

// The socket goes where only this user can make one: a runtime folder or a temporary folder
// that another account made or opened up first is passed over.
TEST(StartUpTest, TheSocketLivesInAFolderOnlyThisUserCanWrite) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make folders of another account";
    QTemporaryDir temp;
    test::TempDataFolder folder;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray tmpdir = qgetenv("TMPDIR");
    const QString own = temp.filePath(QStringLiteral("zvrd-0"));
    qputenv("TMPDIR", temp.path().toUtf8());
    const struct {
        const char* runtime; // "theirs", "open", "own" or "" (unset)
        bool takenFirst;     // another account made $TMPDIR/zvrd-0 first
        QString expected;
    } cases[] = {
        {"own", false, temp.filePath(QStringLiteral("run"))},
        {"theirs", false, own},
        {"open", false, own},
        {"", false, own},
        {"", true, QDir(folder.path()).absolutePath()},
    };
    for (const auto& c : cases) {
        QDir(own).removeRecursively();
        const QString run = temp.filePath(QStringLiteral("run"));
        QDir(run).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(run));
        chmod(QFile::encodeName(run).constData(), 0700);
        if (QByteArray(c.runtime) == "theirs")
            chown(QFile::encodeName(run).constData(), 65534, 65534);
        if (QByteArray(c.runtime) == "open")
            chmod(QFile::encodeName(run).constData(), 0777);
        if (*c.runtime)
            qputenv("XDG_RUNTIME_DIR", run.toUtf8());
        else
            qunsetenv("XDG_RUNTIME_DIR");
        if (c.takenFirst) {
            ASSERT_TRUE(QDir().mkpath(own));
            chown(QFile::encodeName(own).constData(), 65534, 65534);
        }
        EXPECT_EQ(privateSocketFolder(folder.path()), c.expected) << c.runtime << c.takenFirst;
        EXPECT_TRUE(SingleInstance(folder.path()).serverName().startsWith(c.expected + '/'));
    }
    qputenv("XDG_RUNTIME_DIR", runtime);
    qputenv("TMPDIR", tmpdir);
    if (runtime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    if (tmpdir.isEmpty())
        qunsetenv("TMPDIR");
}

} // namespace
