// SPDX-License-Identifier: GPL-3.0-or-later
// The drive selector, the directory list and the file list of the file dialogs.
#include "ui/filelists.h"

#include "ui/filesystem.h"

#include <algorithm>
#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QStyle>

namespace quilmet {

namespace {

// How many ancestors stand indented above the directory; those higher up stand flush with the root.
// Four keep the subdirectories within the first half of the list's width, beside its scroll bar.
constexpr int indentedAncestors = 4;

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

QString childPath(const QString& directory, const QString& name)
{
    return directory.endsWith(u'/') ? directory + name : directory + u'/' + name;
}

} // namespace

DriveList::DriveList(QWidget* parent) : QComboBox(parent) {}

void DriveList::setDrives(const QString& current, std::function<QStringList()> roots)
{
    clear();
    addItem(QDir::toNativeSeparators(current), current);
    m_roots = std::move(roots);
}

void DriveList::showPopup()
{
    listAll();
    QComboBox::showPopup();
}

void DriveList::keyPressEvent(QKeyEvent* event)
{
    listAll();
    QComboBox::keyPressEvent(event);
}

void DriveList::wheelEvent(QWheelEvent* event)
{
    listAll();
    QComboBox::wheelEvent(event);
}

void DriveList::listAll()
{
    if (!m_roots)
        return;
    const QStringList roots = volumeRoots(std::exchange(m_roots, nullptr)());
    const QString current = currentData().toString();
    // The selected drive stays what it was: nothing has been picked.
    const QSignalBlocker quiet(this);
    clear();
    for (const QString& root : roots)
        addItem(QDir::toNativeSeparators(root), root);
    setCurrentIndex(int(roots.indexOf(current)));
}

DirectoryList::DirectoryList(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setRootIsDecorated(false);
    // The ancestors always stand open; a directory is opened by a double click or Enter instead.
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setIndentation(12);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QTreeWidget::itemActivated, this, &DirectoryList::open);
}

bool DirectoryList::setPath(const QString& path)
{
    const QString directory = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    std::optional<FolderEntries> entries = readFolder(directory);
    if (!entries)
        return false;

    clear();
    const QStringList chain = ancestry(directory);
    const qsizetype firstIndented = std::max<qsizetype>(0, chain.size() - 1 - indentedAncestors);
    QTreeWidgetItem* item = nullptr;
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    for (qsizetype i = 0; i < chain.size(); ++i) {
        const QString& ancestor = chain[i];
        item = i > firstIndented ? new QTreeWidgetItem(item) : new QTreeWidgetItem(this);
        const QString name = QFileInfo(ancestor).fileName();
        item->setText(0, name.isEmpty() ? QDir::toNativeSeparators(ancestor) : name);
        item->setData(0, Qt::UserRole, ancestor);
        item->setIcon(0, openIcon);
    }
    QTreeWidgetItem* const current = item;
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    for (const QString& name : entries->folders) {
        auto* child = new QTreeWidgetItem(current, {name});
        child->setData(0, Qt::UserRole, childPath(directory, name));
        child->setIcon(0, closedIcon);
    }
    expandAll();
    setCurrentItem(current);
    scrollToItem(current);

    m_path = directory;
    m_files = std::move(entries->files);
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

QVariant FileNameModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::SizeHintRole)
        return m_rowSize.isValid() ? QVariant(m_rowSize) : QVariant();
    return QStringListModel::data(index, role);
}

FileList::FileList(QWidget* parent) : QListView(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every row is one line of text: the list needn't lay out each name, which costs more than
    // reading the directory.
    setUniformItemSizes(true);
    setModel(&m_model);
}

void FileList::setFiles(const QString& path, const QStringList& names)
{
    m_path = path;
    m_model.setRowSize({});
    m_model.setStringList(names);
    // The name of most characters stands for the widest, so that a long name can still be scrolled
    // into view; measuring every name would cost more than reading them.
    const auto longest = std::max_element(
        names.begin(), names.end(), [](const QString& a, const QString& b) { return a.size() < b.size(); });
    if (longest != names.end()) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        m_model.setRowSize(itemDelegate()->sizeHint(option, m_model.index(int(longest - names.begin()))));
    }
}

QString FileList::selectedName() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QString() : selected.front().data().toString();
}

} // namespace quilmet
