/*
 * Builds the parts that panels share: a navy status line, a Cancel button, and the PC side's
 * column of drive, folder and file lists. The lists start at the process's current folder.
 * Choosing a drive moves the folder list to that drive's root, and moving the folder list carries
 * the drive box and the file list along with it.
 */
#include "tasks/PanelParts.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>

#include "platform/FileListBox.h"
#include "platform/FolderLists.h"
#include "tasks/ReceiverState.h"

namespace {

// Pixel layout of the column. The folder list starts at 20+22+4 = 46; with a folderHeight of 150,
// the file list starts at 46+150+4 = 200.
constexpr int kTop = 20;
constexpr int kGap = 4;
constexpr int kDriveHeight = 22;

}  // namespace

QLabel* AddStatusLabel(QWidget* parent, int left, int top, int width) {
  auto* label = new QLabel(parent);
  label->setGeometry(left, top, width, 16);
  QPalette navy = label->palette();
  navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
  label->setPalette(navy);
  return label;
}

void SetStatusText(QLabel* label, const QString& text) {
  label->setText(text);
  label->repaint();
}

QPushButton* AddCancelButton(QWidget* parent, const QRect& geometry, TReceiverState& state) {
  auto* button = new QPushButton(QStringLiteral("Cancel"), parent);
  button->setGeometry(geometry);
  button->setEnabled(false);
  // The lambda keeps a reference to state, so the state must outlive the button.
  QObject::connect(button, &QPushButton::clicked, button, [&state] { state.CancelTask(); });
  state.CancelButtons.push_back(button);
  return button;
}

void ReportCancelled(TReceiverState& state, QLabel* status, const std::exception& cancelled) {
  const QString text = ErrorText(cancelled);
  SetStatusText(status, text);
  state.AddMessage(text);
}

TLocalLists AddLocalLists(QWidget* parent, int left, int width, int folderHeight, int fileHeight) {
  TLocalLists lists{new TDriveComboBox(parent), new TDirectoryListBox(parent), new TFileListBox(parent)};
  lists.Drives->setGeometry(left, kTop, width, kDriveHeight);
  const int foldersTop = kTop + kDriveHeight + kGap;
  lists.Folders->setGeometry(left, foldersTop, width, folderHeight);
  lists.Files->setGeometry(left, foldersTop + folderHeight + kGap, width, fileHeight);
  lists.Folders->SetDirectory(QDir::currentPath());
  lists.Drives->ShowDriveOf(lists.Folders->Directory());
  return lists;
}

void OpenChosenDrive(const TLocalLists& lists) {
  lists.Folders->SetDirectory(lists.Drives->Drive());
  lists.Folders->repaint();
}

void FollowChosenFolder(const TLocalLists& lists) {
  lists.Drives->ShowDriveOf(lists.Folders->Directory());
  lists.Files->SetDirectory(lists.Folders->Directory());
  lists.Files->repaint();
}

QString LocalFolderOf(const TFileListBox* files) {
  const QString folder = files->Directory();
  // For example, "/home/a" becomes "/home/a/", while "/" stays as it is.
  return folder.endsWith(u'/') ? folder : folder + u'/';
}
