#pragma once
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <functional>

// True when a file name matches a mask of the desktop's kind: "*" and "?"
// wildcards, letter case ignored, "*.*" matching every name, with or without
// a dot, and a pattern ending in "." matching only names without an
// extension ("*." finds "lamedb"). Several patterns may be joined with ";".
bool MaskMatches(const QString& mask, const QString& name);

// The plain files (no folders) of a folder that match a mask. The patterns of
// the mask are applied one after another: first every file that matches the
// first pattern, in the order the folder yields them, then the files that
// match the second, and so on; a name is listed once.
QStringList FilesOfFolder(const QString& folder, const QString& mask = QStringLiteral("*.*"));

// A list of the files of one folder that match a mask, with multiple
// selection. It reads the folder when told to, not on its own.
class TFileListBox : public QListWidget {
 public:
  explicit TFileListBox(QWidget* parent);

  QString Directory() const { return directory_; }
  QString Mask() const { return mask_; }
  void SetMask(const QString& mask) { mask_ = mask; }
  // Points the list at a folder and reads its files afresh.
  void SetDirectory(const QString& folder);
  void Update();
  // The selected names, in list order.
  QStringList SelectedNames() const;
  // Every name the list shows, in list order.
  QStringList Names() const;

  // Fired after every reading of the folder and whenever the current item
  // changes.
  std::function<void()> OnChange;

 private:
  void Changed();

  QString directory_;
  QString mask_ = QStringLiteral("*.*");
};
