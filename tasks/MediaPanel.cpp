#include "tasks/MediaPanel.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>

#include "platform/Dialogs.h"
#include "platform/FileListBox.h"
#include "platform/FolderLists.h"
#include "tasks/LocalNames.h"

namespace {

const QString kAskDelete = QStringLiteral("Are you sure you want to delete all the selected files?");
const QString kSelectLocalToDelete = QStringLiteral("Select a local file to delete");
constexpr qint64 kPumpIntervalMs = 10;

void ProcessPendingMessages() { QApplication::processEvents(); }

QPushButton* AddButton(QWidget* parent, const QString& caption, const QRect& geometry) {
  auto* button = new QPushButton(caption, parent);
  button->setGeometry(geometry);
  return button;
}

}  // namespace

std::optional<int> TransferPercent(qint64 count, qint64 size, int maximum) {
  if (size < 0) return std::nullopt;
  if (count >= size) return maximum;
  // Extended precision keeps the ratio exact enough for files far beyond
  // 4 GiB, and truncation never shows a percentage not yet reached.
  return int(static_cast<long double>(maximum) *
             (static_cast<long double>(count) / static_cast<long double>(size)));
}

QString MovedBytesText(qint64 count) {
  return QLocale::c().formattedDataSize(count, 1, QLocale::DataSizeSIFormat);
}

TMediaPanel::TMediaPanel(QWidget* parent, TReceiverState& state) : QWidget(parent), state_(state) {
  GroupBox6 = new QGroupBox(QStringLiteral("Media Files Management"), this);
  GroupBox6->setGeometry(0, 0, 657, 345);
  const TLocalLists lists = AddLocalLists(GroupBox6, 12, 264, 100, 120);
  DriveComboBox1 = lists.Drives;
  DirectoryListBox1 = lists.Folders;
  FileListBox1 = lists.Files;
  Button13 = AddButton(GroupBox6, QStringLiteral("Delete Local File"), {12, 274, 264, 22});
  Button10 = AddButton(GroupBox6, QStringLiteral("Upload -->"), {284, 120, 90, 26});
  Button11 = AddButton(GroupBox6, QStringLiteral("<-- Download"), {284, 152, 90, 26});
  CancelButton = AddCancelButton(GroupBox6, {284, 244, 90, 26}, state_);
  BuildReceiverSide();
  ProgressBar2 = new QProgressBar(GroupBox6);
  ProgressBar2->setGeometry(12, 302, 590, 16);
  ProgressBar2->setRange(0, 100);
  ProgressBar2->setValue(0);
  ProgressBar2->setTextVisible(false);
  Label16 = AddStatusLabel(GroupBox6, 608, 302, 40);
  Label8 = AddStatusLabel(GroupBox6, 12, 324, 633);

  DriveComboBox1->OnChange = [this] { DriveComboBox1Change(); };
  DirectoryListBox1->OnChange = [this] { DirectoryListBox1Change(); };
  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  connect(Button10, &QPushButton::clicked, this, [this] { Button10Click(); });
  connect(Button11, &QPushButton::clicked, this, [this] { Button11Click(); });
  connect(Button13, &QPushButton::clicked, this, [this] { Button13Click(); });
  connect(Button14, &QPushButton::clicked, this, [this] { Button14Click(); });
  BindProgress();
}

void TMediaPanel::BuildReceiverSide() {
  ComboBox1 = new QComboBox(GroupBox6);
  ComboBox1->setGeometry(382, 20, 263, 22);
  ComboBox1->addItems({QStringLiteral("Choose PVR Device"), QStringLiteral("SATA HDD"), QStringLiteral("USB HDD")});
  ComboBox1->setPlaceholderText(QStringLiteral("Choose PVR Device"));
  ComboBox1->setCurrentIndex(-1);
  ListBox4 = new QListWidget(GroupBox6);
  ListBox4->setGeometry(382, 46, 263, 20);
  ListBox4->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ListBox5 = new QListWidget(GroupBox6);
  ListBox5->setGeometry(382, 70, 263, 200);
  ListBox5->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Names are one line each: the list then lays out thousands of them without
  // measuring every one.
  ListBox5->setUniformItemSizes(true);
  Button14 = AddButton(GroupBox6, QStringLiteral("Delete Remote File"), {382, 274, 263, 22});
}

void TMediaPanel::BindProgress() {
  state_.FTP3.OnWork = [this](TFtpSession*, TWorkMode, qint64 count) { FTP3Work(count); };
  state_.FTP3.OnWorkEnd = [this](TFtpSession*, TWorkMode) { FTP3WorkEnd(); };
}

void TMediaPanel::Open() {
  FileListBox1->SetDirectory(DirectoryListBox1->Directory());
}

void TMediaPanel::DriveComboBox1Change() { OpenChosenDrive(LocalLists()); }

void TMediaPanel::DirectoryListBox1Change() { FollowChosenFolder(LocalLists()); }

std::optional<TMediaPanel::Disk> TMediaPanel::ChosenDisk() const {
  switch (ComboBox1->currentIndex()) {
    case 1:
      return Disk{QStringLiteral("/media/hdd/movie"), QStringLiteral("/media/hdd/movie/"),
                  QStringLiteral("Error, check the Sata HDD is correctly mounted")};
    case 2:
      return Disk{QStringLiteral("/media/usb/movie"), QStringLiteral("/media/usb/movie/"),
                  QStringLiteral("Error, check the USB HDD is correctly mounted")};
    default: return std::nullopt;
  }
}

void TMediaPanel::RunTask(const std::function<void()>& task) {
  TTaskRun run(state_);
  try {
    task();
  } catch (const ENetOperationCancelled& cancelled) {
    EndAfterCancel(cancelled);
  } catch (const std::exception& error) {
    EndAfterError(error);
  }
}

void TMediaPanel::FreePanel() {
  ProgressBar2->setValue(0);
  SetStatusText(Label8, QString());
  SetLocked(false, true);
  state_.KeepAliveMode = TKeepAliveMode::AllSessions;
}

void TMediaPanel::EndAfterError(const std::exception& error) {
  FreePanel();
  state_.ShowError(error);
}

void TMediaPanel::EndAfterCancel(const std::exception& cancelled) {
  FreePanel();
  ReportCancelled(state_, Label8, cancelled);
}

void TMediaPanel::SetLocked(bool locked, bool withRemoteList) {
  for (QPushButton* button : state_.TaskButtons) button->setEnabled(!locked);
  for (QWidget* control : std::initializer_list<QWidget*>{Button10, Button11, Button13, Button14, ComboBox1,
                                                          DriveComboBox1, DirectoryListBox1, FileListBox1})
    control->setEnabled(!locked);
  if (withRemoteList) ListBox5->setEnabled(!locked);
}

void TMediaPanel::ComboBox1Change() {
  if (const std::optional<Disk> disk = ChosenDisk()) {
    RunTask([&] { ChooseDisk(*disk); });
    return;
  }
  ListBox4->clear();
  ListBox5->clear();
  ListBox4->repaint();
  ListBox5->repaint();
  state_.KeepAliveMode = TKeepAliveMode::AllSessions;
}

void TMediaPanel::ChooseDisk(const Disk& disk) {
  state_.KeepAliveMode = TKeepAliveMode::SkipFTP2;
  QString listed = disk.FileFolder;
  try {
    state_.FTP2.ChangeDir(disk.MovieFolder);
    ListBox4->clear();
    ListBox4->addItem(disk.MovieFolder);
  } catch (const std::exception&) {
    // No movie folder yet: make it; the session stays where it was.
    state_.FTP2.MakeDir(disk.MovieFolder);
    listed.clear();
  }
  RefillRemoteList(listed);
  state_.KeepAliveMode = TKeepAliveMode::AllSessions;
}

// The list is filled in one insertion and its items painted once, at once,
// since the task goes on to block the window: a paint per entry costs a
// layout of the whole list, which made folders of thousands of recordings
// take minutes.
void TMediaPanel::RefillRemoteList(const QString& folder) {
  ListBox5->clear();
  state_.FTP2.List();
  TDirectoryListing& listing = state_.FTP2.DirectoryListing();
  ListBox5->addItems(OfferedRemoteNames(folder, listing));
  ListBox5->viewport()->repaint();
  if (!listing.SkippedLines().isEmpty())
    state_.AddMessage(SkippedLinesMessage(folder, listing.SkippedLines().size()));
}

// A name that is not a plain file name would become a path outside the
// local folder on download, so it is never offered.
QStringList TMediaPanel::OfferedRemoteNames(const QString& folder, TDirectoryListing& listing) {
  QStringList names;
  names.reserve(listing.Count());
  for (int i = 0; i < listing.Count(); ++i) {
    const TFtpSessionListItem& item = listing.Item(i);
    if (item.EntryType() == etDirectory) continue;
    if (IsPlainFileName(item.EntryName()))
      names << item.EntryName();
    else
      state_.AddMessage(UnsafeNameMessage(folder, item.EntryName()));
  }
  return names;
}

QStringList TMediaPanel::SelectedRemoteNames() const {
  QStringList names;
  for (int i = 0; i < ListBox5->count(); ++i)
    if (ListBox5->item(i)->isSelected()) names << ListBox5->item(i)->text();
  return names;
}

bool TMediaPanel::DiskAccepted(const Disk& disk) {
  try {
    state_.FTP3.ChangeDir(disk.MovieFolder);
    return true;
  } catch (const std::exception&) {
    state_.Dialogs->ShowMessage(disk.Failure);
    state_.KeepAliveMode = TKeepAliveMode::AllSessions;
    return false;
  }
}

void TMediaPanel::FTP3Work(qint64 count) {
  if (const std::optional<int> percent = TransferPercent(count, state_.MediaTransferSize, ProgressBar2->maximum())) {
    ProgressBar2->setValue(*percent);
    Label16->setText(QString::number(*percent) + u'%');
  } else {
    ProgressBar2->setValue(0);
    Label16->setText(MovedBytesText(count));
  }
  // A pass of the message loop costs more than moving a block at disk
  // speeds, so the window is given its turn a hundred times a second rather
  // than at every block: as live to the user, without slowing the transfer.
  if (!sincePump_.isValid() || sincePump_.elapsed() >= kPumpIntervalMs) {
    ProcessPendingMessages();
    sincePump_.restart();
  }
}

void TMediaPanel::FTP3WorkEnd() {
  ProgressBar2->setValue(0);
  // An empty file moves no bytes, so no work event has said it is complete.
  if (state_.MediaTransferSize == 0) Label16->setText(QStringLiteral("100%"));
}

void TMediaPanel::Button10Click() {
  if (ListBox4->count() == 0) {
    state_.Dialogs->ShowMessage(QStringLiteral("Select PVR Device from the drop down box"));
    return;
  }
  const QListWidgetItem* current = FileListBox1->currentItem();
  if (!current || !current->isSelected()) {
    state_.Dialogs->ShowMessage(QStringLiteral("Select a media file to upload"));
    return;
  }
  if (const std::optional<Disk> disk = ChosenDisk()) RunTask([&] { Upload(*disk); });
}

void TMediaPanel::Upload(const Disk& disk) {
  state_.KeepAliveMode = TKeepAliveMode::SkipFTP3;
  if (!DiskAccepted(disk)) return;
  SetLocked(true, false);
  ProcessPendingMessages();
  for (const QString& name : FileListBox1->SelectedNames()) UploadFile(disk, name);
  state_.KeepAliveMode = TKeepAliveMode::AllSessions;
  SetStatusText(Label8, QString());
  SetLocked(false, false);
  ProcessPendingMessages();
}

void TMediaPanel::UploadFile(const Disk& disk, const QString& name) {
  // Set for every file: the list refill of the previous one may have left
  // the mode naming FTP2 while FTP3 is about to move data.
  state_.KeepAliveMode = TKeepAliveMode::SkipFTP3;
  const QString localPath = LocalFolderOf(FileListBox1) + name;
  state_.MediaTransferSize = QFileInfo(localPath).size();
  SetStatusText(Label8, QStringLiteral("Please Wait Uploading ") + name + QStringLiteral(" to ") + disk.FileFolder);
  ProcessPendingMessages();
  state_.FTP3.ChangeDir(QStringLiteral("/"));
  state_.FTP3.ChangeDir(disk.FileFolder);
  state_.FTP3.List();
  UploadReplacing(state_.FTP3, localPath, disk.FileFolder + name);
  state_.AddMessage(disk.FileFolder + name + QStringLiteral(" upload complete"));
  state_.KeepAliveMode = TKeepAliveMode::SkipFTP2;
  state_.FTP2.ChangeDir(disk.FileFolder);
  RefillRemoteList(disk.FileFolder);
}

void TMediaPanel::Button11Click() {
  if (ListBox4->count() == 0) {
    state_.Dialogs->ShowMessage(QStringLiteral("Select PVR Device from the drop down box"));
    return;
  }
  if (ListBox5->selectedItems().isEmpty()) {
    state_.Dialogs->ShowMessage(QStringLiteral("Select a remote file to download"));
    return;
  }
  const std::optional<Disk> disk = ChosenDisk();
  if (!disk) {
    state_.KeepAliveMode = TKeepAliveMode::AllSessions;
    return;
  }
  RunTask([&] {
    try {
      Download(*disk);
    } catch (...) {
      // The files that did arrive are shown all the same.
      FileListBox1->Update();
      throw;
    }
  });
}

void TMediaPanel::Download(const Disk& disk) {
  state_.KeepAliveMode = TKeepAliveMode::SkipFTP3;
  if (!DiskAccepted(disk)) return;
  SetLocked(true, true);
  ProcessPendingMessages();
  for (const QString& name : SelectedRemoteNames()) DownloadFile(disk, name);
  FileListBox1->Update();
  SetLocked(false, true);
  state_.KeepAliveMode = TKeepAliveMode::AllSessions;
  ProcessPendingMessages();
}

void TMediaPanel::DownloadFile(const Disk& disk, const QString& name) {
  const QString localFolder = LocalFolderOf(FileListBox1);
  SetStatusText(Label8, QStringLiteral("Please Wait Downloading ") + name + QStringLiteral(" to ") + localFolder);
  ProcessPendingMessages();
  const qint64 size = state_.FTP3.Size(disk.FileFolder + name);
  state_.MediaTransferSize = size;
  state_.FTP3.ChangeDir(QStringLiteral("/"));
  state_.FTP3.ChangeDir(disk.FileFolder);
  state_.FTP2.ChangeDir(disk.FileFolder);
  state_.FTP2.List();
  state_.FTP3.List();
  DownloadReplacing(state_.FTP3, disk.FileFolder + name, localFolder + name, size);
  state_.AddMessage(localFolder + name + QStringLiteral(" download complete"));
  SetStatusText(Label8, QString());
}

void TMediaPanel::Button13Click() {
  const QStringList names = FileListBox1->SelectedNames();
  if (names.isEmpty()) {
    state_.Dialogs->ShowMessage(kSelectLocalToDelete);
    return;
  }
  if (!state_.Dialogs->Confirm(kAskDelete)) return;
  const QString folder = LocalFolderOf(FileListBox1);
  bool allDeleted = true;
  for (const QString& name : names) {
    SetStatusText(Label8, QStringLiteral("Deleting ") + name);
    QFile file(folder + name);
    if (file.remove()) {
      state_.AddMessage(name + QStringLiteral(" deleted"));
    } else {
      allDeleted = false;
      state_.AddMessage(name + QStringLiteral(" not deleted: ") + file.errorString());
    }
    Label8->clear();
  }
  if (!QDir(folder).exists()) {
    state_.Dialogs->ShowMessage(kSelectLocalToDelete);
    return;
  }
  FileListBox1->Update();
  state_.Dialogs->ShowMessage(allDeleted ? QStringLiteral("All selected files have been deleted")
                                         : QStringLiteral("Not all selected files have been deleted"));
}

void TMediaPanel::Button14Click() {
  const std::optional<Disk> disk = ChosenDisk();
  if (!disk) {
    state_.KeepAliveMode = TKeepAliveMode::AllSessions;
    return;
  }
  if (ListBox5->selectedItems().isEmpty()) {
    state_.Dialogs->ShowMessage(kSelectLocalToDelete);
    return;
  }
  if (!state_.Dialogs->Confirm(kAskDelete)) return;
  RunTask([&] { DeleteRemote(*disk); });
}

void TMediaPanel::DeleteRemote(const Disk& disk) {
  state_.KeepAliveMode = TKeepAliveMode::SkipFTP2;
  state_.FTP2.ChangeDir(disk.FileFolder);
  state_.FTP2.List();
  for (const QString& name : SelectedRemoteNames()) {
    SetStatusText(Label8, QStringLiteral("Deleting ") + disk.FileFolder + name);
    DeleteNamingFailures(state_.FTP2, disk.FileFolder + name);
    Label8->clear();
    state_.AddMessage(disk.FileFolder + name + QStringLiteral(" deleted"));
  }
  SetStatusText(Label8, QString());
  RefillRemoteList(disk.FileFolder);
  state_.KeepAliveMode = TKeepAliveMode::AllSessions;
}
