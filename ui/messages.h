// SPDX-License-Identifier: GPL-3.0-or-later
// The message boxes through which the windows tell the user what happened.
#pragma once

#include "system/fileerror.h"

#include <QString>

class QWidget;

namespace quilmet {

// Shows a message with the exclamation icon and an OK button; the whole program waits for the OK.
void showExclamation(QWidget* parent, const QString& title, const QString& text);

// Returns why a file operation failed, with the place of the bad value when it names one.
QString failureReason(const FileError& error);

} // namespace quilmet
