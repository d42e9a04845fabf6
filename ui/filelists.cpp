// SPDX-License-Identifier: GPL-3.0-or-later
// The drive selector, the directory list and the file list of the file dialogs.
#include "ui/filelists.h"

#include "system/filesystem.h"

#include <algorithm>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QIcon>
#include <QSignalBlocker>
#include <QStyle>
#include <utility>

using namespace Qt::StringLiterals;

namespace quilmet {

namespace {

// How many ancestors stand indented above the directory; those higher up stand flush with the root.
// Four keep the subdirectories within the first half of the list's width, beside its scroll bar.
constexpr int indentedAncestors = 4;

// Returns the directory's ancestors from the root down, the directory itself last, each as a
// path and the length of it that names the ancestor; on POSIX every path is the directory's own,
// shared, so that a deep directory costs no copy of its path per ancestor.
QList<std::pair<NativeName, qsizetype>> ancestry(const NativeName& directory)
{
#ifdef Q_OS_WIN
    QStringList chain{directory};
    while (!QDir(chain.front()).isRoot()) {
        const QString parent = QFileInfo(chain.front()).path();
        if (parent == chain.front())
            break;
        chain.prepend(parent);
    }
    QList<std::pair<NativeName, qsizetype>> prefixes;
    prefixes.reserve(chain.size());
    for (const QString& path : chain)
        prefixes.append({path, path.size()});
    return prefixes;
#else
    QList<std::pair<NativeName, qsizetype>> prefixes{{directory, 1}};
    prefixes.reserve(directory.count('/') + 1);
    for (qsizetype at = 1; at < directory.size();) {
        qsizetype slash = directory.indexOf('/', at);
        if (slash < 0)
            slash = directory.size();
        if (slash > at)
            prefixes.append({directory, slash});
        at = slash + 1;
    }
    return prefixes;
#endif
}

// Returns the name that a directory's row shows: its own name, or the whole path of a root.
QString rowName(const NativeName& directory)
{
#ifdef Q_OS_WIN
    const QString name = QFileInfo(directory).fileName();
    return name.isEmpty() ? QDir::toNativeSeparators(directory) : name;
#else
    const qsizetype slash = directory.lastIndexOf('/');
    const NativeName name = directory.mid(slash + 1);
    return name.isEmpty() ? shownName(directory) : shownName(name);
#endif
}

// A row of the directory list: a folder, given by the first length characters of path. Its name,
// icon and path are answered when asked rather than stored, so that making a row costs no model
// signal and no conversion of its name, and the list asks only for the rows it shows.
class FolderItem : public QTreeWidgetItem
{
public:
    FolderItem(NativeName path, qsizetype length, QIcon icon)
        : QTreeWidgetItem(UserType), m_path(std::move(path)), m_length(length), m_icon(std::move(icon))
    {
    }

    QVariant data(int column, int role) const override
    {
        if (column != 0)
            return QTreeWidgetItem::data(column, role);
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return rowName(path());
        case Qt::DecorationRole:
            return m_icon;
        case Qt::UserRole:
            return path();
        default:
            return QTreeWidgetItem::data(column, role);
        }
    }

private:
    NativeName path() const { return m_length == m_path.size() ? m_path : m_path.left(m_length); }

    NativeName m_path;
    qsizetype m_length;
    QIcon m_icon;
};

// Returns the style's icon of an open or a closed folder. The style looks an icon up in the
// desktop's icon theme, reading folders of the system's each time: the lists ask it once. The icons
// are never destroyed, as they would be only after the application they belong to.
const QIcon& folderIcon(const QWidget* list, QStyle::StandardPixmap which)
{
    static const auto* const icons =
        new std::pair<QIcon, QIcon>(list->style()->standardIcon(QStyle::SP_DirOpenIcon),
                                    list->style()->standardIcon(QStyle::SP_DirClosedIcon));
    return which == QStyle::SP_DirOpenIcon ? icons->first : icons->second;
}

} // namespace

DriveList::DriveList(QWidget* parent) : QComboBox(parent)
{
    setAccessibleName(u"ドライブ"_s);
}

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
    setAccessibleName(u"フォルダ"_s);
    setHeaderLabel(u"フォルダ"_s); // read by a screen reader; the header is hidden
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

void DirectoryList::showFolder(const NativeName& directory, const FolderEntries* entries)
{
    clear();
    // The rows are made outside the list and handed to it at once: one insertion instead of a
    // model signal for each of a deep directory's ancestors.
    const QList<std::pair<NativeName, qsizetype>> chain = ancestry(directory);
    const qsizetype firstIndented = std::max<qsizetype>(0, chain.size() - 1 - indentedAncestors);
    QList<QTreeWidgetItem*> flush;
    flush.reserve(firstIndented + 1);
    QTreeWidgetItem* item = nullptr;
    const QIcon& openIcon = folderIcon(this, QStyle::SP_DirOpenIcon);
    for (qsizetype i = 0; i < chain.size(); ++i) {
        auto* const ancestor = new FolderItem(chain[i].first, chain[i].second, openIcon);
        if (i > firstIndented)
            item->addChild(ancestor);
        else
            flush.append(ancestor);
        item = ancestor;
    }
    QTreeWidgetItem* const current = item;
    const QIcon& closedIcon = folderIcon(this, QStyle::SP_DirClosedIcon);
    QList<QTreeWidgetItem*> children;
    for (const NativeName& name : entries ? entries->folders : QList<NativeName>()) {
        NativeName path = childPath(directory, name);
        const qsizetype length = path.size();
        children.append(new FolderItem(std::move(path), length, closedIcon));
    }
    current->addChildren(children);
    insertTopLevelItems(0, flush);
    // Only the rows from the last flush ancestor down have children; the rows above stand alone.
    for (QTreeWidgetItem* open = current; open; open = open->parent()) {
        if (open->childCount() > 0)
            open->setExpanded(true);
    }
    setCurrentItem(current);
    scrollToItem(current);

    m_path = directory;
    m_current = current;
    m_folders = entries ? entries->folders : QList<NativeName>();
    m_files = entries ? entries->files : QList<NativeName>();
    emit change();
}

void DirectoryList::addEntries(const FolderEntries& late)
{
    const QIcon& closedIcon = folderIcon(this, QStyle::SP_DirClosedIcon);
    for (const NativeName& name : late.folders) {
        const qsizetype at = sortedPosition(m_folders, name);
        m_folders.insert(at, name);
        NativeName path = childPath(m_path, name);
        const qsizetype length = path.size();
        m_current->insertChild(int(at), new FolderItem(std::move(path), length, closedIcon));
    }
    if (!late.folders.isEmpty())
        m_current->setExpanded(true);
    for (const NativeName& name : late.files)
        m_files.insert(sortedPosition(m_files, name), name);
}

void DirectoryList::drawBranches(QPainter*, const QRect&, const QModelIndex&) const {}

void DirectoryList::open(QTreeWidgetItem* item)
{
    const NativeName path = item->data(0, Qt::UserRole).value<NativeName>();
    if (path != m_path)
        emit openRequested(path);
}

int FileNameModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_names.size());
}

QVariant FileNameModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_names.size())
        return {};
    if (role == Qt::SizeHintRole)
        return m_rowSize.isValid() ? QVariant(m_rowSize) : QVariant();
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return shownName(m_names[index.row()]);
    return {};
}

void FileNameModel::setNames(QList<NativeName> names)
{
    beginResetModel();
    m_names = std::move(names);
    endResetModel();
}

void FileNameModel::insertNames(const QList<NativeName>& names)
{
    for (const NativeName& name : names) {
        const int at = int(sortedPosition(m_names, name));
        beginInsertRows({}, at, at);
        m_names.insert(at, name);
        endInsertRows();
    }
}

FileList::FileList(QWidget* parent) : QListView(parent)
{
    setAccessibleName(u"ファイル"_s);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every row is one line of text: the list needn't lay out each name, which costs more than
    // reading the directory.
    setUniformItemSizes(true);
    setModel(&m_model);
}

void FileList::setFiles(const NativeName& path, const QList<NativeName>& names)
{
    m_path = path;
    m_model.setRowSize({});
    m_model.setNames(names);
    measureRows();
}

void FileList::addFiles(const QList<NativeName>& names)
{
    if (names.isEmpty())
        return;
    m_model.insertNames(names);
    measureRows();
}

void FileList::measureRows()
{
    // The name of most bytes stands for the widest, so that a long name can still be scrolled
    // into view; measuring every name would cost more than reading them.
    const QList<NativeName>& names = m_model.names();
    const auto longest =
        std::max_element(names.begin(), names.end(),
                         [](const NativeName& a, const NativeName& b) { return a.size() < b.size(); });
    if (longest != names.end()) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        m_model.setRowSize({});
        m_model.setRowSize(itemDelegate()->sizeHint(option, m_model.index(int(longest - names.begin()))));
    }
}

void FileList::focusInEvent(QFocusEvent* event)
{
    // The view puts its focus on the first file, unselected, when it is entered without one. Only the
    // user's Tab or Backtab chooses it: a window brought to the front, or a control the program
    // disabled, is no choice of a file.
    QListView::focusInEvent(event);
    const QModelIndex current = currentIndex();
    const bool byKeyboard =
        event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (byKeyboard && current.isValid() && !selectionModel()->hasSelection())
        selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
}

QStringList FileList::names() const
{
    QStringList shown;
    shown.reserve(m_model.names().size());
    for (const NativeName& name : m_model.names())
        shown.append(shownName(name));
    return shown;
}

QString FileList::selectedName() const
{
    return shownName(selectedNativeName());
}

NativeName FileList::selectedNativeName() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? NativeName() : m_model.names().value(selected.front().row());
}

} // namespace quilmet
