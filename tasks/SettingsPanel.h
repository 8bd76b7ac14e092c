#pragma once
#include <QElapsedTimer>
#include <QWidget>
#include <functional>

#include "tasks/ReceiverState.h"
#include "tasks/SettingsSnapshots.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class TFileListBox;

// The Settings Backup panel: shows the three local backup folders and runs
// the backup from the receiver and the restore to it, over the session FTP.
class TSettingsPanel : public QWidget {
 public:
  TSettingsPanel(QWidget* parent, TReceiverState& state);

  QGroupBox* GroupBox5;
  QLabel *Label5, *Label6, *Label20, *Label7;
  QListWidget *ListBox2, *ListBox3;
  TFileListBox* FileListBox3;
  QPushButton *Button8, *Button9;
  QProgressBar* ProgressBar1;
  // Stops a running backup or restore.
  QPushButton* CancelButton;
  // The kept backups of the receiver in use, newest first, with their file
  // counts and what changed; Restore sends the chosen one.
  QComboBox* SnapshotBox;
  // In the chooser's context menu: the chosen backup is never pruned.
  QAction* KeepAction;

  // Reads the three local folders and the receiver's backups afresh into
  // the panel's lists.
  void RefreshLocalLists();
  void RefreshSnapshots();
  void Button8Click();
  void Button9Click();
  void FTPWorkBegin();
  void FTPWork(qint64 count);
  void FTPWorkEnd();

 private:
  void BindProgress();
  // Empties the lists and the bar, then asks; true for Yes.
  bool ClearAndAsk(const QString& question);
  void Backup();
  void BackupFolder(const char* remoteFolder, const char* localFolder, QListWidget* list);
  void BackupSingleFiles();
  // Keeps the backup just taken in the receiver's history, with a line
  // saying what changed.
  void KeepSnapshot();
  QString SnapshotsFolder() const;
  // Fetches one entry of a settings folder; false when it was a link that
  // leads to no file, which is skipped with an Information line.
  bool BackupEntry(const QString& remoteFolder, const QString& localPath, const TRemoteEntry& item);
  bool Restore();
  void RestoreFolder(const char* remoteFolder, const char* localFolder, QListWidget* list);
  void RestoreSingleFiles();
  // The folder (with its trailing "/") holding the backup chosen to restore:
  // the executable folder for the newest, else an older snapshot.
  QString ChosenBackupRoot() const;
  QString RestoreQuestion() const;
  void KeepChosen(bool kept);
  void FillList(QListWidget* list, const char* localFolder);
  void FillList(QListWidget* list, const QString& root, const char* localFolder);
  void RefreshOtherFiles();
  void SetStatus(const QString& text);
  void SetButtonsEnabled(bool enabled);
  void ResetProgress();
  // Puts the panel back to idle after a failed task and shows the error.
  void EndAfterError(const std::exception& error);
  void EndAfterCancel(const std::exception& cancelled);
  void FreePanel();
  // Runs a backup or restore as a task, ending it as a failure or a cancel.
  bool RunTask(const std::function<void()>& task);

  TReceiverState& state_;
  QList<TSnapshot> snapshots_;
  QString restoreRoot_;
  QElapsedTimer lastPaint_;
};
