/*
 * Runs the Media Files Management panel, which moves recordings between a local folder and a PVR
 * disk's movie folder on the receiver. Choosing a disk lists its remote folder over FTP2. Uploads,
 * downloads and remote deletes run through RunTask, which turns a cancel or an error into a freed
 * panel and a report. Transfers use FTP3 and proceed by file sets, which can group a recording
 * with its companion files. Progress adds the bytes of files already finished in the set to the
 * current count, measured against MediaTransferSize. KeepAliveMode skips whichever session is
 * about to talk and returns to all sessions afterwards.
 */
#include "tasks/MediaPanel.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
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
#include <QSaveFile>
#include <QShortcut>
#include <QStorageInfo>

#include "platform/Dialogs.h"
#include "platform/FileListBox.h"
#include "platform/FolderLists.h"
#include "tasks/LocalNames.h"

namespace {

const QString kAskDelete = QStringLiteral("Are you sure you want to delete all the selected files?");
const QString kSelectLocalToDelete = QStringLiteral("Select a local file to delete");
// The shortest gap in milliseconds between two passes of the message loop during a transfer.
constexpr qint64 kPumpIntervalMs = 10;
const QString kCompanionsChoiceFile = QStringLiteral("NorvikMedia.ini");
// Only a first line reading exactly "WithCompanionFiles=0" turns the option off.
const QString kWithCompanionsLine = QStringLiteral("WithCompanionFiles=");
// The replies of a server whose disk has no room left for an upload.
constexpr int kInsufficientStorage = 452;
constexpr int kStorageExceeded = 552;

void ProcessPendingMessages() { QApplication::processEvents(); }

QPushButton* AddButton(QWidget* parent, const QString& caption, const QRect& geometry) {
  auto* button = new QPushButton(caption, parent);
  button->setGeometry(geometry);
  return button;
}

}  // namespace

// With count 512, size 2048 and maximum 100, the result is int(100 * 0.25) = 25. A count at or
// past the size gives the maximum, even for a size of 0. A negative (unknown) size gives no
// percentage.
std::optional<int> TransferPercent(qint64 count, qint64 size, int maximum) {
  if (size < 0) return std::nullopt;
  if (count >= size) return maximum;
  // Extended precision keeps the ratio exact enough for files far beyond
  // 4 GiB, and truncation never shows a percentage not yet reached.
  return int(static_cast<long double>(maximum) *
             (static_cast<long double>(count) / static_cast<long double>(size)));
}

QString MovedBytesText(qint64 count) {
  // SI units with one decimal place, so 1500000 bytes reads "1.5 MB".
  return QLocale::c().formattedDataSize(count, 1, QLocale::DataSizeSIFormat);
}

TVolumeRoom VolumeRoomOf(const QString& folder) {
  const QStorageInfo volume(folder);
  // A folder whose volume cannot be read gives a default-built room.
  if (!volume.isValid()) return {};
  return {volume.rootPath(), volume.bytesAvailable()};
}

QString NotEnoughSpaceMessage(const TVolumeRoom& room, qint64 needed) {
  return QStringLiteral("Not enough space on %1: %2 needed, %3 free")
      .arg(room.Root, MovedBytesText(needed), MovedBytesText(room.Free));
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
  // Must run before the connects below, which use ComboBox1, Button14 and ListBox5 made there.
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
  // Bound to activated, which fires only on the user's choice, so setting the index in code lists
  // nothing.
  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  connect(Button10, &QPushButton::clicked, this, [this] { Button10Click(); });
  connect(Button11, &QPushButton::clicked, this, [this] { Button11Click(); });
  connect(Button13, &QPushButton::clicked, this, [this] { Button13Click(); });
  connect(Button14, &QPushButton::clicked, this, [this] { Button14Click(); });
  BuildExtras();
  BindProgress();
}

// Controls beyond the panel's original ones sit in its free space.
void TMediaPanel::BuildExtras() {
  // The column between the lists is narrow: the caption takes two lines.
  CompanionsCheckBox = new QCheckBox(QStringLiteral("With companion\nfiles"), GroupBox6);
  CompanionsCheckBox->setGeometry(280, 190, 100, 30);
  LoadCompanionsChoice();
  connect(CompanionsCheckBox, &QCheckBox::toggled, this, [this] { SaveCompanionsChoice(); });
  DetailsLabel = new QLabel(GroupBox6);
  DetailsLabel->setGeometry(280, 20, 100, 96);
  DetailsLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  DetailsLabel->setWordWrap(true);
  connect(ListBox5, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) { ShowDetails(item); });
  // Hovering tells what the listing knows, and what was read of a recording.
  ListBox5->setMouseTracking(true);
  connect(ListBox5, &QListWidget::itemEntered, this, [this](QListWidgetItem* item) {
    // Only names from the listing get a tooltip. For a recording not yet read, metaRead_.value
    // yields an empty optional, so hovering never starts a transfer.
    if (remoteEntries_.contains(item->text()))
      item->setToolTip(DetailsOf(item->text(), metaRead_.value(item->text())).join(QStringLiteral(", ")));
  });
  auto* refresh = new QShortcut(QKeySequence::Refresh, this);
  refresh->setContext(Qt::WidgetWithChildrenShortcut);
  connect(refresh, &QShortcut::activated, this, [this] { Refresh(); });
}

// The choice lives in a file of its own, so that Norvik.ini keeps its lines.
QString TMediaPanel::CompanionsChoicePath() const { return state_.ExeFolder + kCompanionsChoiceFile; }

void TMediaPanel::LoadCompanionsChoice() {
  QFile file(CompanionsChoicePath());
  // A missing or unreadable file leaves the option on.
  const bool off =
      file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readLine()).trimmed() == kWithCompanionsLine + u'0';
  CompanionsCheckBox->setChecked(!off);
}

void TMediaPanel::SaveCompanionsChoice() const {
  QSaveFile file(CompanionsChoicePath());
  // QSaveFile replaces the file only on commit. If it cannot open, the old choice stays on disk
  // without any message.
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write((kWithCompanionsLine + (CompanionsCheckBox->isChecked() ? u'1' : u'0') + u'\n').toUtf8());
  file.commit();
}

QList<TFileSet> TMediaPanel::SetsOf(const QStringList& selected,
                                    const std::function<bool(const QString&)>& present) const {
  return GroupIntoSets(selected, CompanionsCheckBox->isChecked(), present);
}

QList<TFileSet> TMediaPanel::SelectedLocalSets() const {
  const QString folder = LocalFolderOf(FileListBox1);
  // A companion counts as present when it exists as a regular file in the local folder.
  return SetsOf(FileListBox1->SelectedNames(), [&](const QString& name) { return QFileInfo(folder + name).isFile(); });
}

QList<TFileSet> TMediaPanel::SelectedRemoteSets() const {
  return SetsOf(SelectedRemoteNames(), [this](const QString& name) { return remoteEntries_.contains(name); });
}

void TMediaPanel::Refresh() {
  // The refresh key does nothing while a task runs. With a disk chosen, the remote folder is
  // listed again too.
  if (state_.Busy()) return;
  FileListBox1->Update();
  if (ChosenDisk()) ComboBox1Change();
}

void TMediaPanel::BuildReceiverSide() {
  ComboBox1 = new QComboBox(GroupBox6);
  ComboBox1->setGeometry(382, 20, 263, 22);
  ComboBox1->addItems({QStringLiteral("Choose PVR Device"), QStringLiteral("SATA HDD"), QStringLiteral("USB HDD")});
  ComboBox1->setPlaceholderText(QStringLiteral("Choose PVR Device"));
  // Index -1 shows the placeholder, so no disk is chosen at start.
  ComboBox1->setCurrentIndex(-1);
  ListBox4 = new QListWidget(GroupBox6);
  ListBox4->setGeometry(382, 46, 263, 20);
  // Holds a single line, the movie folder, once it has been entered; Button10Click and
  // Button11Click treat an empty list as no disk.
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
  // Binds transfer slot 2 to this panel's progress, with no Begin handler.
  state_.SetTransferProgress(2, {nullptr, [this](qint64 count) { FTP3Work(count); }, [this] { FTP3WorkEnd(); }});
}

void TMediaPanel::Open() {
  FileListBox1->SetDirectory(DirectoryListBox1->Directory());
}

void TMediaPanel::DriveComboBox1Change() { OpenChosenDrive(LocalLists()); }

void TMediaPanel::DirectoryListBox1Change() { FollowChosenFolder(LocalLists()); }

std::optional<TMediaPanel::Disk> TMediaPanel::ChosenDisk() const {
  // Index 0, the prompt item, and -1, no choice, both give no disk.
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
    // A cancel is reported in Label8 and any other failure in a dialog; both free the panel first.
    EndAfterCancel(cancelled);
  } catch (const std::exception& error) {
    EndAfterError(error);
  }
}

void TMediaPanel::FreePanel() {
  // Resets the set offset, the bar and the status, unlocks everything including the remote list,
  // and restores the keep-alive. This leaves the panel usable after a task that threw partway
  // through.
  setMovedBefore_ = 0;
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
  // Uploads leave the remote list usable; downloads, and the free path, lock and unlock it too.
  if (withRemoteList) ListBox5->setEnabled(!locked);
}

void TMediaPanel::ComboBox1Change() {
  if (const std::optional<Disk> disk = ChosenDisk()) {
    RunTask([&] { ChooseDisk(*disk); });
    return;
  }
  // Choosing the prompt again empties both receiver lists.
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
    // If the movie folder cannot be entered, it is made and listed is emptied. The list then shows
    // the session's current folder, its messages name no folder, and ListBox4 is not filled.
    state_.Files2().ChangeDir(disk.MovieFolder);
    ListBox4->clear();
    ListBox4->addItem(disk.MovieFolder);
  } catch (const std::exception&) {
    // No movie folder yet: make it; the session stays where it was.
    state_.Files2().MakeDir(disk.MovieFolder);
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
  remoteEntries_.clear();
  metaRead_.clear();
  DetailsLabel->clear();
  // Entries, cached recording data and details are cleared first, so nothing shown comes from the
  // previous folder.
  state_.Files2().List();
  const TRemoteListing listing = state_.Files2().Listing();
  ListBox5->addItems(OfferedRemoteNames(folder, listing));
  ListBox5->viewport()->repaint();
  // Lines the parser could not read are counted in one log message rather than dropped silently.
  if (listing.SkippedLines > 0) state_.AddMessage(SkippedLinesMessage(folder, listing.SkippedLines));
}

// A name that is not a plain file name would become a path outside the
// local folder on download, so it is never offered.
QStringList TMediaPanel::OfferedRemoteNames(const QString& folder, const TRemoteListing& listing) {
  QStringList names;
  names.reserve(qsizetype(listing.Entries.size()));
  for (const TRemoteEntry& entry : listing.Entries) {
    // Only folders are left out; files and links are offered.
    if (entry.Type == TRemoteEntry::Folder) continue;
    if (IsPlainFileName(entry.Name)) {
      names << entry.Name;
      // Keeps each offered name's size and time for the details view and for the companion
      // presence test.
      remoteEntries_.insert(entry.Name, {entry.Size, entry.Modified});
    } else
      state_.AddMessage(UnsafeNameMessage(folder, entry.Name));
  }
  return names;
}

QStringList TMediaPanel::SelectedRemoteNames() const {
  QStringList names;
  // Names come in list order, not in the order they were selected.
  for (int i = 0; i < ListBox5->count(); ++i)
    if (ListBox5->item(i)->isSelected()) names << ListBox5->item(i)->text();
  return names;
}

bool TMediaPanel::DiskAccepted(const Disk& disk) {
  try {
    // Entering the movie folder over FTP3 also checks that the disk is mounted. On failure, the
    // disk's own message is shown and the keep-alive returns to all sessions.
    state_.Files3().ChangeDir(disk.MovieFolder);
    return true;
  } catch (const std::exception&) {
    state_.Dialogs->ShowMessage(disk.Failure);
    state_.KeepAliveMode = TKeepAliveMode::AllSessions;
    return false;
  }
}

void TMediaPanel::FTP3Work(qint64 count) {
  if (const std::optional<int> percent =
          TransferPercent(setMovedBefore_ + count, state_.MediaTransferSize, ProgressBar2->maximum())) {
    ProgressBar2->setValue(*percent);
    Label16->setText(QString::number(*percent) + u'%');
  } else {
    // With no known total, the bar stays empty and the bytes moved so far are shown instead.
    ProgressBar2->setValue(0);
    Label16->setText(MovedBytesText(setMovedBefore_ + count));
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
  // ListBox4 is empty until a disk's movie folder has been entered, so it stands for "disk chosen
  // and found".
  if (ListBox4->count() == 0) {
    state_.Dialogs->ShowMessage(QStringLiteral("Select PVR Device from the drop down box"));
    return;
  }
  const QListWidgetItem* current = FileListBox1->currentItem();
  // This checks only the current item; the upload then takes every selected file and, with the
  // option on, its companions.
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
  // Sets go up one after another. A throw leaves the loop, and RunTask then unlocks the panel.
  for (const TFileSet& set : SelectedLocalSets()) UploadSet(disk, set);
  state_.KeepAliveMode = TKeepAliveMode::AllSessions;
  SetStatusText(Label8, QString());
  SetLocked(false, false);
  ProcessPendingMessages();
}

// The receiver list is rebuilt once the whole set is there, so it never
// shows a recording whose companions are still on their way.
void TMediaPanel::UploadSet(const Disk& disk, const TFileSet& set) {
  const QString folder = LocalFolderOf(FileListBox1);
  state_.MediaTransferSize = 0;
  // The set's total is the sum of its local file sizes, which is what FTP3Work divides by.
  for (const QString& name : set.Files) state_.MediaTransferSize += QFileInfo(folder + name).size();
  SetStatusText(Label8, QStringLiteral("Please Wait Uploading ") + set.Name + QStringLiteral(" to ") + disk.FileFolder);
  ProcessPendingMessages();
  for (const QString& name : set.Files) {
    UploadFile(disk, name);
    // Advanced only after the file is stored, so the next file's progress continues from the bytes
    // already done.
    setMovedBefore_ += QFileInfo(folder + name).size();
  }
  setMovedBefore_ = 0;
  // The listing that follows talks on FTP2, so the keep-alive now skips that session.
  state_.KeepAliveMode = TKeepAliveMode::SkipFTP2;
  state_.Files2().ChangeDir(disk.FileFolder);
  RefillRemoteList(disk.FileFolder);
}

void TMediaPanel::UploadFile(const Disk& disk, const QString& name) {
  // Set for every file: the list refill of the previous set may have left
  // the mode naming FTP2 while FTP3 is about to move data.
  state_.KeepAliveMode = TKeepAliveMode::SkipFTP3;
  state_.Files3().ChangeDir(QStringLiteral("/"));
  state_.Files3().ChangeDir(disk.FileFolder);
  state_.Files3().List();
  try {
    UploadReplacing(state_.Files3(), LocalFolderOf(FileListBox1) + name, disk.FileFolder + name);
  } catch (const ETransferFailed& failed) {
    // Only the two no-room replies gain the extra sentence; any other failure is rethrown
    // unchanged.
    if (failed.ReplyCode() != kInsufficientStorage && failed.ReplyCode() != kStorageExceeded) throw;
    throw ETransferFailed(failed.Message() + QStringLiteral(" The receiver's disk has no room left for it."),
                          failed.ReplyCode());
  }
  state_.AddMessage(disk.FileFolder + name + QStringLiteral(" upload complete"));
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
      // Rethrown, so RunTask still frees the panel and reports the failure.
      throw;
    }
  });
}

void TMediaPanel::Download(const Disk& disk) {
  state_.KeepAliveMode = TKeepAliveMode::SkipFTP3;
  if (!DiskAccepted(disk)) return;
  SetLocked(true, true);
  ProcessPendingMessages();
  const QList<TFileSet> sets = SelectedRemoteSets();
  QHash<QString, qint64> sizes;
  qint64 needed = 0;
  for (const TFileSet& set : sets)
    for (const QString& name : set.Files) {
      // Every size is asked for before any file moves. An unknown (negative) size counts as 0
      // toward the room needed.
      const qint64 size = state_.Files3().Size(disk.FileFolder + name);
      sizes.insert(name, size);
      needed += qMax<qint64>(size, 0);
    }
  // When the files do not fit, nothing is downloaded, but the panel is still refreshed and
  // unlocked below.
  if (RoomFor(needed))
    for (const TFileSet& set : sets) DownloadSet(disk, set, sizes);
  FileListBox1->Update();
  SetLocked(false, true);
  state_.KeepAliveMode = TKeepAliveMode::AllSessions;
  ProcessPendingMessages();
}

// Every file arrives whole beside its target before it replaces it, so the
// sizes to move must all fit at once; a download that cannot fit starts not.
// A folder that cannot be asked is left to fail on its first file, in the
// words of that failure.
bool TMediaPanel::RoomFor(qint64 needed) {
  const TVolumeRoom room = LocalRoom(LocalFolderOf(FileListBox1));
  // An unknown free space (negative) lets the download go ahead. With 5 GB needed and 3 GB free,
  // the user sees "Not enough space on <root>: 5.0 GB needed, 3.0 GB free".
  if (room.Free < 0 || needed <= room.Free) return true;
  state_.Dialogs->ShowMessage(NotEnoughSpaceMessage(room, needed));
  return false;
}

void TMediaPanel::DownloadSet(const Disk& disk, const TFileSet& set, const QHash<QString, qint64>& sizes) {
  SetStatusText(Label8, QStringLiteral("Please Wait Downloading ") + set.Name + QStringLiteral(" to ") +
                            LocalFolderOf(FileListBox1));
  ProcessPendingMessages();
  state_.MediaTransferSize = 0;
  for (const QString& name : set.Files) {
    // One unknown size makes the whole set's total -1, and no later size is added. The bar then
    // shows bytes instead of a wrong percentage.
    if (sizes.value(name) < 0) state_.MediaTransferSize = -1;
    if (state_.MediaTransferSize >= 0) state_.MediaTransferSize += sizes.value(name);
  }
  for (const QString& name : set.Files) {
    DownloadFile(disk, name, sizes.value(name));
    // An unknown size adds nothing, so the offset never goes backwards.
    setMovedBefore_ += qMax<qint64>(sizes.value(name), 0);
  }
  setMovedBefore_ = 0;
  SetStatusText(Label8, QString());
}

void TMediaPanel::DownloadFile(const Disk& disk, const QString& name, qint64 size) {
  const QString localFolder = LocalFolderOf(FileListBox1);
  state_.Files3().ChangeDir(QStringLiteral("/"));
  state_.Files3().ChangeDir(disk.FileFolder);
  // FTP2 waits for its replies with the window live: a keep-alive tick
  // meanwhile must not slip a NOOP in between its command and the reply.
  state_.KeepAliveMode = TKeepAliveMode::SkipFTP2;
  state_.Files2().ChangeDir(disk.FileFolder);
  state_.Files2().List();
  state_.KeepAliveMode = TKeepAliveMode::SkipFTP3;
  state_.Files3().List();
  // The size asked for earlier becomes the expected size the transfer is checked against.
  DownloadReplacing(state_.Files3(), disk.FileFolder + name, localFolder + name, size);
  state_.AddMessage(localFolder + name + QStringLiteral(" download complete"));
}

void TMediaPanel::Button13Click() {
  if (FileListBox1->SelectedNames().isEmpty()) {
    state_.Dialogs->ShowMessage(kSelectLocalToDelete);
    return;
  }
  if (!state_.Dialogs->Confirm(kAskDelete)) return;
  const QString folder = LocalFolderOf(FileListBox1);
  bool allDeleted = true;
  // With the option on, companions are deleted too. A file that cannot be removed is logged and
  // the loop goes on with the rest.
  for (const TFileSet& set : SelectedLocalSets())
    for (const QString& name : set.Files) {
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
  // If the folder itself is gone, the list is not updated and no summary is shown.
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
  state_.Files2().ChangeDir(disk.FileFolder);
  state_.Files2().List();
  // A refused delete throws out of the loop. Files already deleted stay logged, and the remote
  // list is not refilled.
  for (const TFileSet& set : SelectedRemoteSets())
    for (const QString& name : set.Files) {
      SetStatusText(Label8, QStringLiteral("Deleting ") + disk.FileFolder + name);
      DeleteNamingFailures(state_.Files2(), disk.FileFolder + name);
      Label8->clear();
      state_.AddMessage(disk.FileFolder + name + QStringLiteral(" deleted"));
    }
  SetStatusText(Label8, QString());
  RefillRemoteList(disk.FileFolder);
  state_.KeepAliveMode = TKeepAliveMode::AllSessions;
}

void TMediaPanel::ShowDetails(QListWidgetItem* item) {
  // A name that is not in the listing, or no item at all, clears the details.
  if (!item || !remoteEntries_.contains(item->text())) {
    DetailsLabel->clear();
    return;
  }
  const QStringList details = DetailsOf(item->text(), MetaOf(item->text()));
  DetailsLabel->setText(details.join(u'\n'));
  item->setToolTip(details.join(QStringLiteral(", ")));
}

QStringList TMediaPanel::DetailsOf(const QString& name, const std::optional<TRecordingMeta>& meta) const {
  const RemoteEntry entry = remoteEntries_.value(name);
  return FileDetails(entry.Size, entry.Modified, meta);
}

// A recording's .ts.meta is read on FTP2 the first time the recording is
// chosen; while a task runs, only what was read before is shown.
std::optional<TRecordingMeta> TMediaPanel::MetaOf(const QString& name) {
  const QStringList companions = CompanionNames(name);
  // Only a recording whose first companion appears in the listing has data to read.
  if (companions.isEmpty() || !remoteEntries_.contains(companions.first())) return std::nullopt;
  // A cached result is returned as it is, including an empty one from a failed read, so no name is
  // fetched twice.
  if (metaRead_.contains(name)) return metaRead_.value(name);
  const std::optional<Disk> disk = ChosenDisk();
  // With no disk or a task running, nothing is read or cached, so a later choice tries again.
  if (!disk || state_.Busy()) return std::nullopt;
  QBuffer meta;
  meta.open(QIODevice::WriteOnly);
  {
    TTaskRun run(state_);
    state_.KeepAliveMode = TKeepAliveMode::SkipFTP2;
    try {
      state_.Files2().Get(disk->FileFolder + companions.first(), &meta);
    } catch (const std::exception&) {
      // The details go without the recording's description.
    }
    state_.KeepAliveMode = TKeepAliveMode::AllSessions;
  }
  const std::optional<TRecordingMeta> parsed =
      meta.data().isEmpty() ? std::nullopt : std::optional(ParseRecordingMeta(meta.data(), name));
  metaRead_.insert(name, parsed);
  return parsed;
}
