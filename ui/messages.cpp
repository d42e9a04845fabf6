// SPDX-License-Identifier: GPL-3.0-or-later
// The message boxes through which the windows tell the user what happened.
#include "ui/messages.h"

#include "ui/x11windowstate.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace quilmet {

namespace {

// Allows a line break without showing a thing.
constexpr QChar zeroWidthSpace = u'\u200b';

// Returns the text with a line break allowed between any two characters of a word wider than
// widest, as a long path is: the box breaks its lines only where a word ends, and would cut such a
// word at the box's edge.
QString breakableWords(const QString& text, const QFontMetrics& metrics, int widest)
{
    static const QRegularExpression words(u"\\S+"_s);
    QString shown;
    qsizetype copied = 0;
    for (const QRegularExpressionMatch& match : words.globalMatch(text)) {
        if (metrics.horizontalAdvance(match.captured()) <= widest)
            continue;
        shown += QStringView(text).sliced(copied, match.capturedStart() - copied);
        const QStringView wide = match.capturedView();
        for (qsizetype i = 0; i < wide.size(); ++i) {
            shown += wide[i];
            if (i + 1 < wide.size() && !wide[i].isHighSurrogate())
                shown += zeroWidthSpace;
        }
        copied = match.capturedEnd();
    }
    if (copied == 0)
        return text;
    shown += QStringView(text).sliced(copied);
    return shown;
}

} // namespace

void showExclamation(QWidget* parent, const QString& title, const QString& text)
{
    // A word may take up to half the screen before it is broken anywhere.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const int widest = screen ? screen->availableSize().width() / 2 : 512;
    QMessageBox box(QMessageBox::Warning, title, QString(), QMessageBox::Ok, parent);
    box.setText(breakableWords(text, QFontMetrics(box.font()), widest));
    // A screen reader reads the text as written: the breaks allowed are for the eye.
    if (auto* label = box.findChild<QLabel*>(u"qt_msgbox_label"_s))
        label->setAccessibleName(text);
    if (auto* icon = box.findChild<QLabel*>(u"qt_msgboxex_icon_label"_s))
        icon->setAccessibleName(u"警告"_s);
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
