// SPDX-License-Identifier: GPL-3.0-or-later
// One of the program's file dialogs, driven through its widgets as the user drives it.
#pragma once

#include "findcontrol.h"
#include "messageboxanswerer.h"
#include "testfiles.h"
#include "ui/filedialog.h"
#include "ui/filelists.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace quilmet::testing {

using namespace Qt::StringLiterals;

// One of the program's file dialogs, opened as the program opens it: on the current directory,
// made the current directory for the moment of opening.
class DialogUnderTest
{
public:
    DialogUnderTest(FileDialogKind kind, const QString& directory) : m_row(fileDialogRow(kind))
    {
        const QString previous = QDir::currentPath();
        QDir::setCurrent(directory);
        m_window = new FileDialog(m_row);
        m_window->show();
        // The dialog reads the current directory once shown, and takes input once it has, or once
        // it has given the drive up.
        waitForAnswer();
        // Nothing else is held in the directory, so that a volume mounted there can go.
        QDir::setCurrent(previous);
    }
    ~DialogUnderTest() { delete m_window; }
    DialogUnderTest(const DialogUnderTest&) = delete;
    DialogUnderTest& operator=(const DialogUnderTest&) = delete;

    // Returns whether the dialog is still open, not closed and discarded.
    bool isOpen() const { return m_window && m_window->isVisible(); }
    QString listedDirectory() const { return control<FileList>(u"File1"_s)->path(); }
    QStringList listedFiles() const { return control<FileList>(u"File1"_s)->names(); }
    // Returns the names of the subdirectories that the directory list shows.
    QStringList listedFolders() const
    {
        QTreeWidgetItem* current = control<DirectoryList>(u"Dir1"_s)->currentItem();
        QStringList names;
        for (int i = 0; current && i < current->childCount(); ++i)
            names.append(current->child(i)->text(0));
        return names;
    }
    QString currentDrive() const { return control<QComboBox>(u"Drive1"_s)->currentData().toString(); }
    // Drops the drive selector's list down, and returns the roots of the drives it lists.
    QStringList drives() const
    {
        auto* drive1 = control<QComboBox>(u"Drive1"_s);
        drive1->showPopup();
        drive1->hidePopup();
        QStringList roots;
        for (int i = 0; i < drive1->count(); ++i)
            roots.append(drive1->itemData(i).toString());
        return roots;
    }

    // Returns whether the dialog shows that it waits: a wait cursor, its controls disabled.
    bool isBusy() const
    {
        return !control<QPushButton>(m_row.actionName.toString())->isEnabled() &&
               !control<QComboBox>(u"Drive1"_s)->isEnabled() && m_window->cursor().shape() == Qt::WaitCursor;
    }
    // Returns isBusy(), and presses the action button as well, which a waiting dialog doesn't take.
    bool looksBusy()
    {
        const bool busy = isBusy();
        QTest::mouseClick(control<QPushButton>(m_row.actionName.toString()), Qt::LeftButton);
        return busy;
    }
    // Returns whether every control of the dialog takes input, with the usual cursor.
    bool isReady() const
    {
        for (QWidget* child : m_window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!child->isEnabled())
                return false;
        }
        return m_window->cursor().shape() != Qt::WaitCursor;
    }

    // Picks a drive from the drive selector's list by its root, as a click on it does.
    void pickDrive(const QString& root)
    {
        auto* drive1 = control<QComboBox>(u"Drive1"_s);
        drive1->showPopup();
        const int index = drive1->findData(root);
        if (index < 0)
            qFatal("the drive selector lists no %s", qPrintable(root));
        drive1->hidePopup();
        drive1->setCurrentIndex(index);
        waitForAnswer();
    }

    // Double-clicks a subdirectory of the directory list; returns false when the list doesn't show it.
    bool openFolder(const QString& name)
    {
        auto* dir1 = control<DirectoryList>(u"Dir1"_s);
        QTreeWidgetItem* current = dir1->currentItem();
        for (int i = 0; current && i < current->childCount(); ++i) {
            QTreeWidgetItem* item = current->child(i);
            if (item->text(0) != name)
                continue;
            doubleClick(dir1, item);
            waitForAnswer();
            return true;
        }
        return false;
    }

    // Double-clicks the row of an ancestor of the listed directory, given by its path; returns
    // false when the list doesn't show it.
    bool openAncestor(const QString& path)
    {
        auto* dir1 = control<DirectoryList>(u"Dir1"_s);
        for (QTreeWidgetItem* item = dir1->currentItem(); item; item = item->parent()) {
            if (item->data(0, Qt::UserRole).toString() != path)
                continue;
            doubleClick(dir1, item);
            waitForAnswer();
            return true;
        }
        return false;
    }

    void typeName(const QString& name) { QTest::keyClicks(control<QLineEdit>(u"Text1"_s), name); }

    // Clicks a file in the file list; returns false when the list doesn't show it.
    bool clickFile(const QString& name)
    {
        auto* file1 = control<FileList>(u"File1"_s);
        const QStringList names = file1->names();
        if (names.count(name) != 1)
            return false;
        const QModelIndex index = file1->model()->index(int(names.indexOf(name)), 0);
        file1->scrollTo(index);
        QTest::mouseClick(file1->viewport(), Qt::LeftButton, {}, file1->visualRect(index).center());
        return file1->selectedName() == name;
    }

    // Presses the action button and waits for the outcome, which the dialog has then told.
    void pressAction()
    {
        QTest::mouseClick(control<QPushButton>(m_row.actionName.toString()), Qt::LeftButton);
        waitForAnswer();
    }

    // Returns the message the dialog shows when its file action fails, the reason filled in.
    QString failureText(const QString& path, const QString& reason) const
    {
        return m_row.failureMessage.toString().arg(path, reason);
    }
    QString failureTitle() const { return m_row.failureTitle.toString(); }
    QString successMessage() const { return m_row.successMessage.toString(); }
    // Returns the dialog's window, for the signals it sends; null once it closed.
    FileDialog* window() const { return m_window; }

private:
    // Runs the events until the dialog has had the answer to its call, or has gone.
    void waitForAnswer() const
    {
        if (!QTest::qWaitFor([this] { return !m_window || !m_window->isWaiting(); }, 10000))
            qWarning("the dialog had no answer");
    }

    // Double-clicks a row with the events of a real double click.
    static void doubleClick(QTreeWidget* tree, QTreeWidgetItem* item)
    {
        tree->scrollToItem(item);
        const QPoint at = tree->visualItemRect(item).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
    }

    template <typename T> T* control(const QString& name) const
    {
        return testing::control<T>(m_window.data(), name);
    }

    const FileDialogRow& m_row;
    QPointer<FileDialog> m_window;
};

} // namespace quilmet::testing
