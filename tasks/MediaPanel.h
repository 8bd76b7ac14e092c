#pragma once
#include <QElapsedTimer>
#include <QHash>
#include <QWidget>
#include <functional>
#include <optional>

#include "tasks/PanelParts.h"
#include "tasks/ReceiverState.h"
#include "tasks/RecordingSet.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;

// The bar's value for count bytes moved of a file of size bytes, on a bar of
// the given maximum: held at the maximum once the count reaches the size (an
// empty file is complete at once); none when the size is unknown (negative).
std::optional<int> TransferPercent(qint64 count, qint64 size, int maximum);

// What the percentage label shows when the size is unknown: the bytes moved,
// such as "12.3 MB".
QString MovedBytesText(qint64 count);

// The free bytes of the volume a local folder lies on, and where that
// volume is mounted; Free is -1 when the folder is not there to ask.
struct TVolumeRoom {
  QString Root;
  qint64 Free = -1;
};
TVolumeRoom VolumeRoomOf(const QString& folder);

// "Not enough space on /home: 7.9 GB needed, 3.1 GB free".
QString NotEnoughSpaceMessage(const TVolumeRoom& room, qint64 needed);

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
  // Whether a recording moves and goes with its companion files; the choice
  // is kept for the next start.
  QCheckBox* CompanionsCheckBox;
  // Size, date and, for a recording, title, channel and duration of the
  // receiver file last chosen.
  QLabel* DetailsLabel;
  // Where a download's room is looked up; tests set a volume of their own.
  std::function<TVolumeRoom(const QString& folder)> LocalRoom = VolumeRoomOf;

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
  // F5: both file lists read afresh.
  void Refresh();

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
  struct RemoteEntry {
    qint64 Size;
    QDateTime Modified;
  };
  void BuildExtras();
  QString CompanionsChoicePath() const;
  void LoadCompanionsChoice();
  void SaveCompanionsChoice() const;
  QList<TFileSet> SetsOf(const QStringList& selected, const std::function<bool(const QString&)>& present) const;
  QList<TFileSet> SelectedLocalSets() const;
  QList<TFileSet> SelectedRemoteSets() const;
  void Upload(const Disk& disk);
  void UploadSet(const Disk& disk, const TFileSet& set);
  void UploadFile(const Disk& disk, const QString& name);
  void Download(const Disk& disk);
  bool RoomFor(qint64 needed);
  void DownloadSet(const Disk& disk, const TFileSet& set, const QHash<QString, qint64>& sizes);
  void DownloadFile(const Disk& disk, const QString& name, qint64 size);
  void ShowDetails(QListWidgetItem* item);
  QStringList DetailsOf(const QString& name, const std::optional<TRecordingMeta>& meta) const;
  std::optional<TRecordingMeta> MetaOf(const QString& name);
  void DeleteRemote(const Disk& disk);
  // Refills ListBox5 from a listing of FTP2's folder; folder names the
  // listed folder in messages.
  void RefillRemoteList(const QString& folder);
  // The names of the listing's files that can be offered for download.
  QStringList OfferedRemoteNames(const QString& folder, const TRemoteListing& listing);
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
  // Bytes of the current set moved by its earlier files: the percentage
  // runs once over the whole set.
  qint64 setMovedBefore_ = 0;
  // The receiver folder's files as last listed, and the .ts.meta files read
  // since then.
  QHash<QString, RemoteEntry> remoteEntries_;
  QHash<QString, std::optional<TRecordingMeta>> metaRead_;
};
