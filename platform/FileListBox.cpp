/*
 * Matches file names against desktop-style masks and lists a folder's files through them. A mask
 * is split into trimmed patterns, and each pattern becomes an anchored, case-insensitive wildcard
 * expression. TFileListBox keeps a folder and a mask, rereads the folder only on SetDirectory or
 * Update, and reports each rereading and each change of the current row through OnChange.
 */
#include "platform/FileListBox.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>

namespace {

bool PatternMatches(const QString& pattern, const QString& name) {
  // Taken before the wildcard test because "*.*" as a wildcard would need a dot, yet it must also
  // match "lamedb".
  if (pattern == QStringLiteral("*.*") || pattern == QStringLiteral("*")) return true;
  // A trailing dot asks for an empty extension, as the desktop's masks do.
  const bool noExtension = pattern.size() > 1 && pattern.endsWith(u'.');
  // A lone "." is too short to count as this form. With "*.", the name "a.txt" is refused here,
  // while "lamedb" goes on to match the stem "*".
  if (noExtension && name.contains(u'.')) return false;
  const QString stem = noExtension ? pattern.chopped(1) : pattern;
  // The converted wildcard is anchored, so the pattern must cover the whole name: "*.txt" does not
  // match "a.txt.bak".
  const QRegularExpression expression(QRegularExpression::wildcardToRegularExpression(stem),
                                      QRegularExpression::CaseInsensitiveOption);
  return expression.match(name).hasMatch();
}

QStringList PatternsOf(const QString& mask) {
  QStringList patterns;
  // Empty pieces, as in "a;;b", are skipped, and trimming lets "*.txt; *.log" work with the space.
  for (const QString& one : mask.split(u';', Qt::SkipEmptyParts)) patterns << one.trimmed();
  return patterns;
}

}  // namespace

bool MaskMatches(const QString& mask, const QString& name) {
  for (const QString& pattern : PatternsOf(mask))
    if (PatternMatches(pattern, name)) return true;
  return false;
}

QStringList FilesOfFolder(const QString& folder, const QString& mask) {
  // Hidden and System are added so that dot files and special files are listed too, and Unsorted
  // keeps the folder's own order.
  const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
  QStringList names;
  // A name that matches two patterns is listed once, under the first pattern it matched.
  QSet<QString> listed;
  for (const QString& pattern : PatternsOf(mask))
    for (const QString& name : entries)
      if (!listed.contains(name) && PatternMatches(pattern, name)) {
        listed.insert(name);
        names << name;
      }
  return names;
}

TFileListBox::TFileListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  connect(this, &QListWidget::currentRowChanged, this, [this] { Changed(); });
}

void TFileListBox::SetDirectory(const QString& folder) {
  directory_ = folder;
  Update();
}

void TFileListBox::Update() {
  {
    // The blocker keeps clear and addItems from emitting currentRowChanged for each step, so
    // OnChange fires once, below, after the list is complete.
    const QSignalBlocker quiet(this);
    clear();
    addItems(FilesOfFolder(directory_, mask_));
  }
  Changed();
}

QStringList TFileListBox::SelectedNames() const {
  QStringList names;
  for (int i = 0; i < count(); ++i)
    if (item(i)->isSelected()) names << item(i)->text();
  return names;
}

QStringList TFileListBox::Names() const {
  QStringList names;
  for (int i = 0; i < count(); ++i) names << item(i)->text();
  return names;
}

void TFileListBox::Changed() {
  if (OnChange) OnChange();
}
