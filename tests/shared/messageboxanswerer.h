// SPDX-License-Identifier: GPL-3.0-or-later
// Answers the program's modal message boxes from a timer and records what each one said.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <utility>

namespace quilmet::testing {

using namespace Qt::StringLiterals;

// One message box as the user saw it.
struct AnsweredBox
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::WindowModality modality = Qt::NonModal;

    bool operator==(const AnsweredBox&) const = default;
};

// Returns a box as the program shows all of its messages: the exclamation icon, one OK button,
// the whole program waiting for it.
inline AnsweredBox exclamationBox(const QString& title, const QString& text)
{
    return {title, text, QMessageBox::Warning, QMessageBox::Ok, Qt::ApplicationModal};
}

// Lets QCOMPARE show a box that differs.
inline char* toString(const AnsweredBox& box)
{
    return QTest::toString(u"{\"%1\", \"%2\", icon %3, buttons %4, modality %5}"_s.arg(
        box.title, box.text, QString::number(box.icon), QString::number(box.buttons.toInt()),
        QString::number(box.modality)));
}

// While it exists, presses OK on every modal message box that comes up, so that none blocks the
// test, and records each one.
class MessageBoxAnswerer
{
public:
    MessageBoxAnswerer()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start();
    }

    // Returns the boxes answered since the last call, and forgets them.
    QList<AnsweredBox> take() { return std::exchange(m_boxes, {}); }

private:
    void answer()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // The box's zero-width spaces only allow a line break: the user reads the text without them.
        const QString text = box->text().remove(QChar(u'\u200b'));
        m_boxes.append(
            {box->windowTitle(), text, box->icon(), box->standardButtons(), box->windowModality()});
        // A box without OK is recorded as it is, and closed all the same.
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    }

    QTimer m_timer;
    QList<AnsweredBox> m_boxes;
};

} // namespace quilmet::testing
