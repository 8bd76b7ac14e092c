#include "platform/FileListBox.h"

#include <QDir>
#include <QRegularExpression>

bool MaskMatches(const QString& mask, const QString& name) {
  for (const QString& one : mask.split(u';', Qt::SkipEmptyParts)) {
    const QString trimmed = one.trimmed();
    if (trimmed == QStringLiteral("*.*") || trimmed == QStringLiteral("*")) return true;
    const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(trimmed),
                                     QRegularExpression::CaseInsensitiveOption);
    if (pattern.match(name).hasMatch()) return true;
  }
  return false;
}

QStringList FilesOfFolder(const QString& folder, const QString& mask) {
  QStringList names;
  const QDir dir(folder);
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted))
    if (MaskMatches(mask, name)) names << name;
  return names;
}

TFileListBox::TFileListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void TFileListBox::SetDirectory(const QString& folder) {
  directory_ = folder;
  Update();
}

void TFileListBox::Update() {
  clear();
  addItems(FilesOfFolder(directory_, mask_));
}

QStringList TFileListBox::SelectedNames() const {
  QStringList names;
  for (int i = 0; i < count(); ++i)
    if (item(i)->isSelected()) names << item(i)->text();
  return names;
}
