// The drive selector's volumes, and the directory and file lists of the file dialogs.
#include "ui/filelists.h"

#include <algorithm>
#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QStyle>

namespace quilmet {

namespace {

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity fileNameCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity fileNameCase = Qt::CaseSensitive;
#endif

// Returns whether root is path or one of its ancestors.
bool holds(const QString& root, const QString& path)
{
    if (root.compare(path, fileNameCase) == 0)
        return true;
    const QString above = root.endsWith(u'/') ? root : root + u'/';
    return path.startsWith(above, fileNameCase);
}

// Returns the directory's ancestors from the root down, the directory itself last.
QStringList ancestry(const QString& directory)
{
    QStringList chain{directory};
    while (!QDir(chain.front()).isRoot()) {
        const QString parent = QFileInfo(chain.front()).path();
        if (parent == chain.front())
            break;
        chain.prepend(parent);
    }
    return chain;
}

bool canList(const QFileInfo& directory)
{
    return directory.isDir() && directory.isReadable() && directory.isExecutable();
}

} // namespace

QList<Volume> systemVolumes()
{
    QList<Volume> volumes;
#ifdef Q_OS_WIN
    // Every drive letter, those without a medium too, as a drive selector shows them.
    for (const QFileInfo& drive : QDir::drives()) {
        const QStorageInfo storage(drive.absoluteFilePath());
        volumes.append({drive.absoluteFilePath(), storage.isValid() && storage.isReady()});
    }
#else
    for (const QStorageInfo& storage : QStorageInfo::mountedVolumes())
        volumes.append({storage.rootPath(), storage.isValid() && storage.isReady()});
#endif
    return volumes;
}

QStringList volumeRoots(const QList<Volume>& volumes)
{
    QStringList roots;
    for (const Volume& volume : volumes)
        roots.append(volume.rootPath);
    roots.sort(fileNameCase);
    roots.removeDuplicates();
    return roots;
}

QString volumeHolding(const QStringList& roots, const QString& path)
{
    QString holder;
    for (const QString& root : roots) {
        if (holds(root, path) && root.size() > holder.size())
            holder = root;
    }
    return holder;
}

DirectoryList::DirectoryList(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setRootIsDecorated(false);
    // The ancestors always stand open; a directory is opened by a double click or Enter instead.
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setIndentation(12);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QTreeWidget::itemActivated, this, &DirectoryList::open);
}

bool DirectoryList::setPath(const QString& path)
{
    const QFileInfo info(path);
    if (!canList(info))
        return false;
    const QString directory = QDir::cleanPath(info.absoluteFilePath());

    clear();
    QTreeWidgetItem* item = nullptr;
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    for (const QString& ancestor : ancestry(directory)) {
        item = item ? new QTreeWidgetItem(item) : new QTreeWidgetItem(this);
        const QString name = QFileInfo(ancestor).fileName();
        item->setText(0, name.isEmpty() ? QDir::toNativeSeparators(ancestor) : name);
        item->setData(0, Qt::UserRole, ancestor);
        item->setIcon(0, openIcon);
    }
    QTreeWidgetItem* const current = item;
    const QDir dir(directory);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    for (const QString& name :
         dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name)) {
        auto* child = new QTreeWidgetItem(current, {name});
        child->setData(0, Qt::UserRole, dir.filePath(name));
        child->setIcon(0, closedIcon);
    }
    expandAll();
    setCurrentItem(current);
    scrollToItem(current);

    m_path = directory;
    emit change();
    return true;
}

void DirectoryList::drawBranches(QPainter*, const QRect&, const QModelIndex&) const {}

void DirectoryList::open(QTreeWidgetItem* item)
{
    const QString path = item->data(0, Qt::UserRole).toString();
    if (path == m_path)
        return;
    if (!setPath(path))
        emit openFailed(path);
}

FileList::FileList(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void FileList::setPath(const QString& path)
{
    m_path = path;
    clear();
    addItems(QDir(path).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name));
}

QString FileList::selectedName() const
{
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? QString() : selected.front()->text();
}

} // namespace quilmet
