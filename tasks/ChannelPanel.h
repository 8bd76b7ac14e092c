#pragma once
#include <QWidget>

#include "tasks/PanelParts.h"
#include "tasks/ReceiverState.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

// The Upload Channel List panel: sends every channel file of a PC folder
// that holds "lamedb" to the receiver's /etc/enigma2/ over FTP2, and
// satellites.xml to /etc/tuxbox/ as well.
class TChannelPanel : public QWidget {
 public:
  TChannelPanel(QWidget* parent, TReceiverState& state);

  QGroupBox* GroupBox8;
  TDriveComboBox* DriveComboBox2;
  TDirectoryListBox* DirectoryListBox2;
  TFileListBox* FileListBox2;
  QPushButton* Button18;
  // Stops a running upload.
  QPushButton* CancelButton;
  QListWidget* ListBox6;
  QLabel* Label12;
  // Reload the lists on the receiver through its web interface after the
  // upload, so that no power cycle is needed.
  QCheckBox* CheckBox1;

  // What opening the panel does to it: the file list reads the chosen folder.
  void Open();
  void DriveComboBox2Change();
  void DirectoryListBox2Change();
  void FileListBox2Change();
  void Button18Click();

 private:
  TLocalLists LocalLists() const { return {DriveComboBox2, DirectoryListBox2, FileListBox2}; }
  // Sends the listed files; says whether satellites.xml was among them.
  bool Upload();
  // Asks the receiver to take the new lists in; says whether it did.
  bool ReloadOnReceiver(bool satellitesSent);
  void SendFile(const QString& localFolder, const QString& remoteFolder, const QString& name);
  void SetButtonsEnabled(bool enabled);
  // Puts the panel back to idle after a failed upload and shows the error.
  void EndAfterError(const std::exception& error);
  void EndAfterCancel(const std::exception& cancelled);

  TReceiverState& state_;
};
