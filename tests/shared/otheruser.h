// SPDX-License-Identifier: GPL-3.0-or-later
// A second user of the machine, made for one run of a test and removed again, with what Qt made for it.
#pragma once

#include <cerrno>
#include <csignal>
#include <optional>
#include <pwd.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>
#include <sys/types.h>
#include <unistd.h>

namespace quilmet::testing {

using namespace Qt::StringLiterals;

// A user that no file of the machine belongs to, whom a test running as root runs a program as. Its
// name holds the number of the process that made it, so that runs side by side have one each; the
// destructor removes it and the runtime folder that Qt may have made for it in /tmp, which a
// test's end, passed or failed, runs. A run that was killed leaves its user behind: the next run
// removes it.
class OtherUser
{
public:
    OtherUser()
    {
        if (::geteuid() != 0) {
            m_missing = u"making a second user and running as one needs root"_s;
            return;
        }
        if (QStandardPaths::findExecutable(u"setpriv"_s).isEmpty()) {
            m_missing = u"setpriv (util-linux) is missing"_s;
            return;
        }
        removeUsersOfEndedRuns();
        const QString name = prefix() + QString::number(::getpid());
        if (const std::optional<QString> failure =
                userTool(u"useradd"_s, {u"--system"_s, u"--no-create-home"_s, u"--shell"_s,
                                        u"/usr/sbin/nologin"_s, name})) {
            m_missing = u"a second user could not be made: "_s + *failure;
            return;
        }
        const passwd* const user = ::getpwnam(name.toLocal8Bit().constData());
        if (!user) {
            m_missing = u"useradd made no user "_s + name;
            return;
        }
        m_name = name;
        m_uid = user->pw_uid;
        m_gid = user->pw_gid;
    }
    ~OtherUser()
    {
        if (m_name.isEmpty())
            return;
        removeRuntimeFolder(m_name);
        userTool(u"userdel"_s, {m_name});
    }
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;

    // Why there is no second user, or nothing when there is one.
    const std::optional<QString>& missing() const { return m_missing; }
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }

    // The arguments of setpriv that run command as this user, in its own group alone.
    QStringList setprivArguments(const QStringList& command) const
    {
        return QStringList{u"--reuid=%1"_s.arg(m_uid), u"--regid=%1"_s.arg(m_gid), u"--clear-groups"_s} +
               command;
    }

private:
    static QString prefix() { return u"quilmet-test-"_s; }

    // Runs useradd or userdel, again while another run holds the user database locked; returns what
    // it said when it failed, or nothing.
    static std::optional<QString> userTool(const QString& program, const QStringList& arguments)
    {
        const QDeadlineTimer deadline(30000);
        for (;;) {
            QProcess process;
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.start(program, arguments);
            if (!process.waitForFinished(int(qMax<qint64>(deadline.remainingTime(), 1))))
                return program + u": "_s + process.errorString();
            if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
                return std::nullopt;
            const QString said = QString::fromLocal8Bit(process.readAll());
            if (!said.contains(u"lock"_s) || deadline.hasExpired())
                return program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + u": "_s + said;
            QThread::msleep(50);
        }
    }

    // Removes the users that runs which have ended without removing theirs left behind.
    static void removeUsersOfEndedRuns()
    {
        QStringList ended;
        ::setpwent();
        while (const passwd* const user = ::getpwent()) {
            const QString name = QString::fromLocal8Bit(user->pw_name);
            bool isNumber = false;
            const pid_t maker = pid_t(name.mid(prefix().size()).toInt(&isNumber));
            if (name.startsWith(prefix()) && isNumber && ::kill(maker, 0) != 0 && errno == ESRCH)
                ended.append(name);
        }
        ::endpwent();
        for (const QString& name : ended) {
            removeRuntimeFolder(name);
            userTool(u"userdel"_s, {name});
        }
    }

    // Removes the runtime folder that Qt makes in the temporary folder for a program the user ran
    // without XDG_RUNTIME_DIR.
    static void removeRuntimeFolder(const QString& name)
    {
        QDir(QDir::tempPath() + u"/runtime-"_s + name).removeRecursively();
    }

    std::optional<QString> m_missing;
    QString m_name;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

} // namespace quilmet::testing
