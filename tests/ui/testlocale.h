// SPDX-License-Identifier: GPL-3.0-or-later
// The locale a test of the windows runs in, which CTest sets: C.UTF-8, or the users' ja_JP.UTF-8.
#pragma once

#include <clocale>
#include <cstdlib>
#include <QString>

namespace quilmet::testing {

using namespace Qt::StringLiterals;

// Returns why the test can't run in the locale it was started in, or nothing when it can. Call it
// after the application is made: Qt then takes the locale from the environment, and the C library
// falls back to "C" where that locale is not generated.
inline QString missingLocale()
{
    const char* wanted = std::getenv("LC_ALL");
    if (!wanted || !*wanted || QString::fromLatin1(wanted).startsWith(u"C."))
        return {};
    const char* taken = std::setlocale(LC_ALL, nullptr);
    if (taken && QString::fromLatin1(taken) == QString::fromLatin1(wanted))
        return {};
    return u"the locale %1 is not generated here (./quilmet.sh test generates ja_JP.UTF-8)"_s.arg(
        QString::fromLatin1(wanted));
}

} // namespace quilmet::testing
