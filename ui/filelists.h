// SPDX-License-Identifier: GPL-3.0-or-later
// The drive selector, the directory list and the file list of the file dialogs.
#pragma once

#include <functional>
#include <QComboBox>
#include <QListView>
#include <QString>
#include <QStringList>
#include <QStringListModel>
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

    // Makes path the list's directory and emits change; returns false, changing nothing, when the
    // directory can't be listed.
    bool setPath(const QString& path);
    QString path() const { return m_path; }
    // Returns the files of the list's directory, found by the same reading as its subdirectories.
    const QStringList& files() const { return m_files; }

signals:
    // Emitted each time the list's directory has changed, whether the user opened one or setPath set it.
    void change();
    // Emitted when the user opened a directory that can't be listed; the list stays where it was.
    void openFailed(const QString& path);

protected:
    // Draws no branch marks: the tree always stands open, so they would only suggest it can close.
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

private:
    void open(QTreeWidgetItem* item);

    QString m_path;
    QStringList m_files;
};

// The names of the file list, every row given the size of the longest name, so that the list
// measures one name instead of each.
class FileNameModel : public QStringListModel
{
public:
    QVariant data(const QModelIndex& index, int role) const override;
    void setRowSize(const QSize& size) { m_rowSize = size; }

private:
    QSize m_rowSize;
};

// The file list: every file of one directory, hidden and system files included, sorted by name.
class FileList : public QListView
{
public:
    explicit FileList(QWidget* parent = nullptr);

    // Shows names, the files of path, which becomes the list's directory.
    void setFiles(const QString& path, const QStringList& names);
    QString path() const { return m_path; }
    QStringList names() const { return m_model.stringList(); }

    // Returns the name, without directory, of the selected file, or an empty name when none is selected.
    QString selectedName() const;

private:
    FileNameModel m_model;
    QString m_path;
};

} // namespace quilmet
