// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests of the file dialogs share: their controls by name, the drive selector's list, and
// a file operation that only records the path it is given.
#pragma once

#include "countfiles/countfiles.h"
#include "findcontrol.h"
#include "ui/filedialog.h"

#include <optional>
#include <QComboBox>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace quilmet::testing {

using namespace Qt::StringLiterals;

// The paths recordPath's file operations were given, as shown, oldest first; a test clears it when
// it ends.
inline QStringList recordedPaths;

// Stands in for a file operation where the test only wants the path it is given.
inline FileWork recordPath()
{
    return [](const NativeName& path) {
        // Read by the test only once the dialog has had the answer.
        recordedPaths.append(shownName(path));
        return FileOutcome{};
    };
}

// Waits until a dialog has had the answer to the call it made, if any, and has done with it; returns
// whether it had, within a deadline well past the drive's.
inline bool waitForAnswer(QWidget* dialog)
{
    const QPointer<FileDialog> waiting = qobject_cast<FileDialog*>(dialog);
    return QTest::qWaitFor([&] { return !waiting || !waiting->isWaiting(); }, 10000);
}

// Drops the drive selector's list down as a user does, and returns the drives it lists.
inline QStringList listedDrives(QComboBox* drive1)
{
    drive1->showPopup();
    QStringList drives;
    for (int i = 0; i < drive1->count(); ++i)
        drives.append(drive1->itemText(i));
    drive1->hidePopup();
    return drives;
}

// Picks a drive from the drive selector's list.
inline void pickDrive(QComboBox* drive1, const QString& text)
{
    drive1->showPopup();
    drive1->setCurrentIndex(drive1->findText(text));
    drive1->hidePopup();
    QVERIFY(waitForAnswer(drive1->window()));
}

// Waits until a dialog takes input, as it does once it has read its start directory or given its
// drive up; returns whether it did within a deadline well past the drive's.
inline bool waitForStart(QWidget* dialog)
{
    return waitForAnswer(dialog);
}

} // namespace quilmet::testing
