// The drive selector's volumes, and the directory and file lists of the file dialogs.
#pragma once

#include <functional>
#include <QList>
#include <QListWidget>
#include <QString>
#include <QTreeWidget>

namespace quilmet {

// One volume the drive selector offers: the root directory it is listed by, and whether it can be read.
struct Volume
{
    QString rootPath;
    bool ready = false;
};

// Returns the volumes of the system as they are at the moment of the call.
using VolumeProvider = std::function<QList<Volume>()>;

// Returns the system's volumes: the drive letters on Windows, the mounted file systems elsewhere.
QList<Volume> systemVolumes();

// Returns the sorted root paths of the volumes, each once.
QStringList volumeRoots(const QList<Volume>& volumes);

// Returns the root, among roots, of the volume that holds path (the longest root above it), or an
// empty string when none does.
QString volumeHolding(const QStringList& roots, const QString& path);

// The directory list: the directory's ancestors from the root down, the directory itself, and its
// subdirectories, each indented one step deeper than the one above it.
class DirectoryList : public QTreeWidget
{
    Q_OBJECT

public:
    explicit DirectoryList(QWidget* parent = nullptr);

    // Makes path the list's directory and emits change; returns false, changing nothing, when the
    // directory can't be listed.
    bool setPath(const QString& path);
    QString path() const { return m_path; }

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
};

// The file list: every file of one directory, hidden and system files included, sorted by name.
class FileList : public QListWidget
{
public:
    explicit FileList(QWidget* parent = nullptr);

    // Lists the files of path, which becomes the list's directory.
    void setPath(const QString& path);
    QString path() const { return m_path; }

    // Returns the name, without directory, of the selected file, or an empty name when none is selected.
    QString selectedName() const;

private:
    QString m_path;
};

} // namespace quilmet
