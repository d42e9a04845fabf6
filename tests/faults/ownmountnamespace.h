// SPDX-License-Identifier: GPL-3.0-or-later
// A mount namespace of the test's own, for the tests that mount disks beside the program.
#pragma once

#include <cerrno>
#include <cstring>
#include <QString>
#include <QTest>
#include <sched.h>
#include <sys/mount.h>

namespace quilmet::testing {

using namespace Qt::StringLiterals;

// Returns the system's reason for the last call that failed.
inline QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Moves the test into a mount namespace of its own, so that nothing else on the machine sees its
// mounts or waits for them; skips the test where there is none. Call it last in initTestCase.
inline void enterOwnMountNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0)
        QSKIP(qPrintable(u"no private mount namespace here: "_s + systemReason()));
    QVERIFY2(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, qPrintable(systemReason()));
}

} // namespace quilmet::testing
