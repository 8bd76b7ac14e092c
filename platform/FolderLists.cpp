/*
 * Provides the drive combo box and the folder list of a folder-browsing window. The combo lists
 * the roots of the mounted volumes once, at construction. The folder list rebuilds itself from
 * directory_ on each SetDirectory: first the chain of ancestors, then the sub-folders, with each
 * item holding its full path so that activating it opens that folder.
 */
#include "platform/FolderLists.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace {

// Spaces of indentation per level of the folder tree.
constexpr int kIndentPerLevel = 2;

}  // namespace

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent) {
  QStringList roots;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
    if (volume.isValid() && volume.isReady() && !roots.contains(volume.rootPath())) roots << volume.rootPath();
  roots.sort();
  addItems(roots);
  // activated is emitted only on a user's choice, not on setCurrentIndex, so ShowDriveOf changes
  // the combo without firing OnChange.
  connect(this, &QComboBox::activated, this, [this] {
    if (OnChange) OnChange();
  });
}

QString TDriveComboBox::Drive() const { return currentText(); }

void TDriveComboBox::ShowDriveOf(const QString& folder) {
  // The mount point holding the folder; when it is not among the listed roots, the selection stays
  // as it was.
  const QString root = QStorageInfo(folder).rootPath();
  const int index = findText(root);
  if (index >= 0) setCurrentIndex(index);
}

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListWidget(parent) {
  connect(this, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { SetDirectory(item->data(Qt::UserRole).toString()); });
}

void TDirectoryListBox::SetDirectory(const QString& folder) {
  // An absolute, cleaned path, so relative input and "a/../b" forms yield one spelling for the
  // chain below.
  directory_ = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  Rebuild();
  if (OnChange) OnChange();
}

void TDirectoryListBox::AddEntry(const QString& path, const QString& text, int depth) {
  auto* entry = new QListWidgetItem(QString(depth * kIndentPerLevel, u' ') + text, this);
  // The full path, read back when the item is activated.
  entry->setData(Qt::UserRole, path);
}

void TDirectoryListBox::Rebuild() {
  clear();
  QStringList chain;
  // Climbs with cdUp until the root, prepending each level: "/home/user" gives "/", "/home",
  // "/home/user" at depths 0, 1 and 2.
  for (QDir dir(directory_);; ) {
    chain.prepend(dir.absolutePath());
    if (!dir.cdUp()) break;
  }
  for (int depth = 0; depth < chain.size(); ++depth) {
    const QString& path = chain[depth];
    // The root shows its whole path; each level below it shows only its own name.
    AddEntry(path, depth == 0 ? path : QFileInfo(path).fileName(), depth);
  }
  // The last chain entry, the current folder, becomes the current row before its sub-folders are
  // added beneath it.
  setCurrentRow(count() - 1);
  const QDir current(directory_);
  // Sub-folders are sorted by name with letter case ignored and indented one level past the
  // current folder.
  for (const QString& name : current.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
    AddEntry(current.filePath(name), name, int(chain.size()));
}
