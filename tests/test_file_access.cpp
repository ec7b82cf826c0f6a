// Whether others can read fritz_config.cfg: the login in it is used only when they cannot.
#include "callmonitor/RouterNames.h"
#include "platform/FileSafety.h"

#include <QFile>
#include <QTemporaryDir>

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray myName() {
    const passwd *pw = ::getpwuid(::getuid());
    return pw ? QByteArray(pw->pw_name) : QByteArray();
}

// The user's own private group (named like the user); -1 when there is none.
gid_t privateGroup() {
    const group *g = ::getgrnam(myName().constData());
    return g ? g->gr_gid : gid_t(-1);
}

// Another group this process may give a file to; -1 when there is none.
gid_t otherGroup(const QByteArray &probe) {
    const QByteArray me = myName();
    ::setgrent();
    gid_t found = gid_t(-1);
    while (const group *g = ::getgrent()) {
        if (me == g->gr_name || g->gr_gid == privateGroup())
            continue;
        if (::chown(probe.constData(), uid_t(-1), g->gr_gid) == 0) {
            found = g->gr_gid;
            break;
        }
    }
    ::endgrent();
    return found;
}

class ConfigAccess : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("fritz_config.cfg"));
    QByteArray bytes = QFile::encodeName(path);

    void SetUp() override {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[MAIN]\nfritz_password=geheim\n");
    }
    void mode(mode_t m) { ASSERT_EQ(::chmod(bytes.constData(), m), 0); }
};

TEST_F(ConfigAccess, PrivateFileIsUsedAndTheOwnersPrivateGroupCounts) {
    mode(0600);
    EXPECT_EQ(platform::WhoElseCanRead(path), QString());
    EXPECT_EQ(RouterLoginRefusal(path), QString());
    mode(0400);
    EXPECT_EQ(platform::WhoElseCanRead(path), QString());

    if (privateGroup() == gid_t(-1))
        GTEST_SKIP() << "this user has no private group";
    ASSERT_EQ(::chown(bytes.constData(), uid_t(-1), privateGroup()), 0);
    mode(0640);
    EXPECT_EQ(platform::WhoElseCanRead(path), QString())
        << "the group named like the user holds only the user";

    // A link is judged by the file it points to.
    const QString link = dir.filePath(QStringLiteral("link.cfg"));
    ASSERT_TRUE(QFile::link(path, link));
    EXPECT_EQ(platform::WhoElseCanRead(link), QString());
}

TEST_F(ConfigAccess, ReadableByOthersIsRefusedNamingTheFix) {
    mode(0644);
    EXPECT_EQ(platform::WhoElseCanRead(path), QStringLiteral("für alle lesbar"));
    EXPECT_EQ(RouterLoginRefusal(path),
              QStringLiteral("fritz_config.cfg ist für alle lesbar: die Anmeldung am Router wird "
                             "nicht benutzt. Abhilfe: chmod 600 fritz_config.cfg"));
    mode(0604);
    EXPECT_EQ(platform::WhoElseCanRead(path), QStringLiteral("für alle lesbar"));

    const gid_t other = otherGroup(bytes);
    if (other == gid_t(-1))
        GTEST_SKIP() << "no other group to give the file to";
    const group *g = ::getgrgid(other);
    ASSERT_NE(g, nullptr);
    mode(0640);
    EXPECT_EQ(platform::WhoElseCanRead(path),
              QStringLiteral("für die Gruppe %1 lesbar").arg(QString::fromLocal8Bit(g->gr_name)));
    mode(0600);
    EXPECT_EQ(platform::WhoElseCanRead(path), QString()) << "the group without the read bit";
}

TEST_F(ConfigAccess, AnotherUsersFileOrNoneAtAllIsRefused) {
    EXPECT_TRUE(platform::WhoElseCanRead(dir.filePath(QStringLiteral("missing.cfg")))
                    .startsWith(QStringLiteral("Rechte nicht prüfbar")));
    if (::getuid() != 0)
        GTEST_SKIP() << "giving a file away needs root";
    const passwd *nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    mode(0600);
    ASSERT_EQ(::chown(bytes.constData(), nobody->pw_uid, uid_t(-1)), 0);
    EXPECT_EQ(platform::WhoElseCanRead(path), QStringLiteral("gehört dem Benutzer nobody"));
}

} // namespace
