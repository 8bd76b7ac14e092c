#pragma once
#include <QElapsedTimer>
#include <QWidget>
#include <functional>

#include "tasks/ReceiverState.h"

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

  // Reads the three local folders afresh into the panel's lists.
  void RefreshLocalLists();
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
  // Fetches one entry of a settings folder; false when it was a link that
  // leads to no file, which is skipped with an Information line.
  bool BackupEntry(const QString& remoteFolder, const QString& localPath, const TFtpSessionListItem& item);
  bool Restore();
  void RestoreFolder(const char* remoteFolder, const char* localFolder, QListWidget* list);
  void RestoreSingleFiles();
  void FillList(QListWidget* list, const char* localFolder);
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
  QElapsedTimer lastPaint_;
};
