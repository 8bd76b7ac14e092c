#pragma once
#include <QComboBox>
#include <QListWidget>
#include <QString>
#include <functional>

// The drive list: the mounted volumes, shown by their root folders.
class TDriveComboBox : public QComboBox {
 public:
  explicit TDriveComboBox(QWidget* parent);

  // The root folder of the chosen volume.
  QString Drive() const;
  // Shows the volume that holds the folder, without firing OnChange.
  void ShowDriveOf(const QString& folder);

  // Fired when the user chooses a volume.
  std::function<void()> OnChange;
};

// The folder list: the chain of folders from the root down to the current
// folder, then the current folder's sub-folders. Double-click or Enter on an
// entry opens that folder.
class TDirectoryListBox : public QListWidget {
 public:
  explicit TDirectoryListBox(QWidget* parent);

  QString Directory() const { return directory_; }
  // Opens a folder: rebuilds the list and fires OnChange.
  void SetDirectory(const QString& folder);

  // Fired whenever the current folder is set.
  std::function<void()> OnChange;

 private:
  void Rebuild();
  void AddEntry(const QString& path, const QString& text, int depth);

  QString directory_;
};
