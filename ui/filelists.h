// SPDX-License-Identifier: GPL-3.0-or-later
// The drive selector, the directory list and the file list of the file dialogs.
#pragma once

#include "system/filesystem.h"

#include <functional>
#include <QAbstractListModel>
#include <QComboBox>
#include <QListView>
#include <QString>
#include <QStringList>
#include <QTreeWidget>

namespace quilmet {

// The drive selector: shows the drive of the start directory, and lists the others only once the
// user reaches for them, so that opening a dialog costs the same however many drives are mounted.
class DriveList : public QComboBox
{
public:
    explicit DriveList(QWidget* parent = nullptr);

    // Shows current as the selected drive; roots lists every drive when they are first needed.
    void setDrives(const QString& current, std::function<QStringList()> roots);

    // Lists every drive, then drops the list down.
    void showPopup() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void listAll();

    std::function<QStringList()> m_roots;
};

// The directory list: the directory's ancestors from the root down, the directory itself, and its
// subdirectories, each indented one step deeper than the one above it; in a deep tree only the
// nearest ancestors are, so that the directory and its subdirectories stay in view.
class DirectoryList : public QTreeWidget
{
    Q_OBJECT

public:
    explicit DirectoryList(QWidget* parent = nullptr);

    // Makes directory the list's directory, with the subdirectories of entries, and emits change;
    // without entries (a directory that can't be listed) it shows the ancestors alone, to climb.
    void showFolder(const NativeName& directory, const FolderEntries* entries);
    // Adds entries of the list's directory that were told late, each in its place; emits nothing.
    void addEntries(const FolderEntries& late);
    // Returns the list's directory as it shows it, and as the system names it.
    QString path() const { return shownName(m_path); }
    const NativeName& nativePath() const { return m_path; }
    // Returns the files of the list's directory, found by the same reading as its subdirectories.
    const QList<NativeName>& files() const { return m_files; }
    // Returns how many entries, folders and files, the list's directory holds.
    qsizetype entryCount() const { return m_folders.size() + m_files.size(); }

signals:
    // Emitted each time the list's directory has changed, whether the user opened one or showFolder set it.
    void change();
    // Emitted when the user opens a directory other than the list's; the list stays until shown one.
    void openRequested(const NativeName& path);

protected:
    // Draws no branch marks: the tree always stands open, so they would only suggest it can close.
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

private:
    void open(QTreeWidgetItem* item);

    NativeName m_path;
    QTreeWidgetItem* m_current = nullptr; // the directory's own row
    QList<NativeName> m_folders;
    QList<NativeName> m_files;
};

// The names of the file list, each kept as the system gave it and shown decoded, every row given
// the size of the longest name, so that the list measures one name instead of each.
class FileNameModel : public QAbstractListModel
{
public:
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void setNames(QList<NativeName> names);
    // Inserts each of names in its place in the sorted names.
    void insertNames(const QList<NativeName>& names);
    const QList<NativeName>& names() const { return m_names; }
    void setRowSize(const QSize& size) { m_rowSize = size; }

private:
    QList<NativeName> m_names;
    QSize m_rowSize;
};

// The file list: every file of one directory, hidden and system files included, sorted by name.
class FileList : public QListView
{
public:
    explicit FileList(QWidget* parent = nullptr);

    // Shows names, the files of path, which becomes the list's directory.
    void setFiles(const NativeName& path, const QList<NativeName>& names);
    // Adds files of the list's directory that were told late, each in its place; the selection stays.
    void addFiles(const QList<NativeName>& names);
    // Returns the list's directory as it shows it, and as the system names it.
    QString path() const { return shownName(m_path); }
    const NativeName& nativePath() const { return m_path; }
    // Returns the names as the list shows them.
    QStringList names() const;

    // Returns the name, without directory, of the selected file as the list shows it and as the
    // system names it, or an empty name when none is selected.
    QString selectedName() const;
    NativeName selectedNativeName() const;

protected:
    // Entered by Tab or Backtab, the list selects the file that shows the focus, as a list box does:
    // a focus frame on a file that the load then doesn't read would mislead.
    void focusInEvent(QFocusEvent* event) override;

private:
    void measureRows();

    FileNameModel m_model;
    NativeName m_path;
};

} // namespace quilmet
