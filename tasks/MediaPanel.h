#pragma once
#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "tasks/PanelParts.h"
#include "tasks/ReceiverState.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

// The bar's value for count bytes moved of a file of size bytes, on a bar of
// the given maximum: held at the maximum once the count reaches the size (an
// empty file is complete at once); none when the size is unknown (negative).
std::optional<int> TransferPercent(qint64 count, qint64 size, int maximum);

// What the percentage label shows when the size is unknown: the bytes moved,
// such as "12.3 MB".
QString MovedBytesText(qint64 count);

// The Media Files Manager panel: the PC's files on the left, the movie folder
// of one of the receiver's disks on the right. Transfers run on FTP3 with a
// percentage; listing and deleting on the receiver run on FTP2.
class TMediaPanel : public QWidget {
 public:
  TMediaPanel(QWidget* parent, TReceiverState& state);

  QGroupBox* GroupBox6;
  TDriveComboBox* DriveComboBox1;
  TDirectoryListBox* DirectoryListBox1;
  TFileListBox* FileListBox1;
  QComboBox* ComboBox1;
  QListWidget *ListBox4, *ListBox5;
  QPushButton *Button10, *Button11, *Button13, *Button14;
  // Stops the running upload, download, listing or delete.
  QPushButton* CancelButton;
  QProgressBar* ProgressBar2;
  QLabel *Label16, *Label8;

  // What opening the panel does to it: the file list reads the chosen folder.
  void Open();
  void DriveComboBox1Change();
  void DirectoryListBox1Change();
  void ComboBox1Change();
  void Button10Click();
  void Button11Click();
  void Button13Click();
  void Button14Click();
  void FTP3Work(qint64 count);
  void FTP3WorkEnd();

 private:
  struct Disk {
    QString MovieFolder;  // F: for the disk check and the listing
    QString FileFolder;   // D: for file paths, with its trailing "/"
    QString Failure;      // the message when the receiver refuses F
  };
  std::optional<Disk> ChosenDisk() const;
  TLocalLists LocalLists() const { return {DriveComboBox1, DirectoryListBox1, FileListBox1}; }
  void BuildReceiverSide();
  void BindProgress();
  void ChooseDisk(const Disk& disk);
  bool DiskAccepted(const Disk& disk);
  void Upload(const Disk& disk);
  void UploadFile(const Disk& disk, const QString& name);
  void Download(const Disk& disk);
  void DownloadFile(const Disk& disk, const QString& name);
  void DeleteRemote(const Disk& disk);
  // Refills ListBox5 from a listing of FTP2's folder; folder names the
  // listed folder in messages.
  void RefillRemoteList(const QString& folder);
  // The names of the listing's files that can be offered for download.
  QStringList OfferedRemoteNames(const QString& folder, TDirectoryListing& listing);
  QStringList SelectedRemoteNames() const;
  void SetLocked(bool locked, bool withRemoteList);
  void RunTask(const std::function<void()>& task);
  // Puts the panel back to idle after a failed task and shows the error.
  void EndAfterError(const std::exception& error);
  // Puts the panel back to idle as a failure does, and says what was cancelled.
  void EndAfterCancel(const std::exception& cancelled);
  void FreePanel();

  TReceiverState& state_;
  QElapsedTimer sincePump_;
};
