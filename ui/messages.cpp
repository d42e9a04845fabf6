// SPDX-License-Identifier: GPL-3.0-or-later
// The message boxes through which the windows tell the user what happened.
#include "ui/messages.h"

#include "ui/x11windowstate.h"

#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace quilmet {

void showExclamation(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setWindowModality(Qt::ApplicationModal);
    offerCloseBoxOnly(&box);
    box.exec();
}

QString failureReason(const FileError& error)
{
    if (error.line <= 0)
        return error.reason;
    return u"%1行目の%2番目の値：%3"_s.arg(QString::number(error.line), QString::number(error.valueOnLine),
                                           error.reason);
}

} // namespace quilmet
