#pragma once
#include <QRect>
#include <QString>
#include <exception>

class QLabel;
class QPushButton;
class QWidget;
struct TReceiverState;
class TDirectoryListBox;
class TDriveComboBox;
class TFileListBox;

// A panel's status line: navy text, empty while no task runs.
QLabel* AddStatusLabel(QWidget* parent, int left, int top, int width);
// Sets a status line and repaints it at once, since the task that sets it
// goes on to block the window.
void SetStatusText(QLabel* label, const QString& text);

// A panel's "Cancel" button: enabled only while a task runs, it asks the
// running task to stop.
QPushButton* AddCancelButton(QWidget* parent, const QRect& geometry, TReceiverState& state);
// Tells that a task was cancelled, naming what it was doing: in the status
// line and in the Information list.
void ReportCancelled(TReceiverState& state, QLabel* status, const std::exception& cancelled);

// The drive, folder and file lists of a panel's PC side, built in one column.
struct TLocalLists {
  TDriveComboBox* Drives;
  TDirectoryListBox* Folders;
  TFileListBox* Files;
};
TLocalLists AddLocalLists(QWidget* parent, int left, int width, int folderHeight, int fileHeight);
// A drive was chosen: the folder list moves to its root.
void OpenChosenDrive(const TLocalLists& lists);
// The folder list moved: the file list follows it and reads its files.
void FollowChosenFolder(const TLocalLists& lists);
// The file list's folder with its trailing "/".
QString LocalFolderOf(const TFileListBox* files);
