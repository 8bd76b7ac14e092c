/*
 * Builds the Settings Backup controls at fixed positions and runs two long tasks over the receiver
 * file session held in state_. A backup downloads the enigma2 and tuxbox folders and the single
 * settings files into the executable folder, then records them as a snapshot. A restore uploads
 * them back from restoreRoot_, which Button9Click sets before Restore and its helpers read it.
 * Both tasks go through RunTask, which turns a cancel or an error into FreePanel plus a report.
 * The snapshot chooser's items match snapshots_ one to one, newest at index 0, and transfer
 * callbacks registered in BindProgress drive the progress bar.
 */
#include "tasks/SettingsPanel.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <algorithm>

#include "platform/Dialogs.h"
#include "platform/FileListBox.h"
#include "tasks/LocalNames.h"
#include "tasks/PanelParts.h"
#include "tasks/SettingsFileSet.h"
#include "tasks/SettingsSnapshots.h"

namespace {

// Least time between two repaints in FTPWork, about one frame of a 60 Hz display.
constexpr qint64 kFrameMs = 16;

QLabel* AddLabel(QWidget* parent, const QString& text, int left, int top) {
  auto* label = new QLabel(text, parent);
  label->move(left, top);
  return label;
}

// Every list shares top 40 and a 201 by 209 size; only the left edge varies.
QListWidget* AddList(QWidget* parent, int left) {
  auto* list = new QListWidget(parent);
  list->setGeometry(left, 40, 201, 209);
  // The backup repaints the list after each file; with items of one height
  // that costs the visible rows, not a layout of every name.
  list->setUniformItemSizes(true);
  return list;
}

// The backup chooser is narrow: closed, it shows a backup's date; its open
// list shows each backup's whole line, kept as the item's tool tip.
class TWholeLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  // The item's own text stays the short date the closed box shows; only the drawn text is swapped
  // for the tool tip's whole line.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = index.data(Qt::ToolTipRole).toString();
  }
};

}  // namespace

TSettingsPanel::TSettingsPanel(QWidget* parent, TReceiverState& state) : QWidget(parent), state_(state) {
  GroupBox5 = new QGroupBox(QStringLiteral("Settings Backup"), this);
  GroupBox5->setGeometry(0, 0, 657, 345);
  Label5 = AddLabel(GroupBox5, QStringLiteral("/etc/enigma2 files:"), 12, 22);
  ListBox2 = AddList(GroupBox5, 12);
  Label6 = AddLabel(GroupBox5, QStringLiteral("/etc/tuxbox files:"), 226, 22);
  ListBox3 = AddList(GroupBox5, 226);
  Label20 = AddLabel(GroupBox5, QStringLiteral("other files:"), 440, 22);
  CancelButton = AddCancelButton(GroupBox5, {565, 15, 80, 22}, state_);
  FileListBox3 = new TFileListBox(GroupBox5);
  FileListBox3->setGeometry(440, 40, 205, 209);
  Button8 = new QPushButton(QStringLiteral("Backup Receiver Settings to Local HDD"), GroupBox5);
  Button8->setGeometry(12, 258, 310, 30);
  Button9 = new QPushButton(QStringLiteral("Restore Settings to Receiver"), GroupBox5);
  Button9->setGeometry(335, 258, 310, 30);
  ProgressBar1 = new QProgressBar(GroupBox5);
  ProgressBar1->setGeometry(12, 296, 633, 17);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  Label7 = AddLabel(GroupBox5, QString(), 12, 320);
  Label7->setFixedWidth(633);
  QPalette navy = Label7->palette();
  navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
  Label7->setPalette(navy);
  SnapshotBox = new QComboBox(GroupBox5);
  SnapshotBox->setGeometry(335, 15, 100, 22);
  SnapshotBox->view()->setMinimumWidth(560);
  SnapshotBox->setItemDelegate(new TWholeLineDelegate(SnapshotBox));
  SnapshotBox->setToolTip(QStringLiteral("Backup to restore"));
  // Parented to the chooser and shown through its actions context menu, so a right click on the
  // box offers it.
  KeepAction = new QAction(QStringLiteral("Keep this backup"), SnapshotBox);
  KeepAction->setCheckable(true);
  SnapshotBox->addAction(KeepAction);
  SnapshotBox->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(KeepAction, &QAction::triggered, this, [this](bool kept) { KeepChosen(kept); });
  // Keeps the check mark and tool tip in step with the chosen item; index is -1 when the box is
  // empty, and snapshots_ is indexed on the rule that its order matches the box's items.
  connect(SnapshotBox, &QComboBox::currentIndexChanged, this, [this](int index) {
    KeepAction->setChecked(index >= 0 && snapshots_[index].Kept);
    SnapshotBox->setToolTip(index >= 0 ? SnapshotBox->itemData(index, Qt::ToolTipRole).toString() : QString());
  });
  connect(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
  connect(Button9, &QPushButton::clicked, this, [this] { Button9Click(); });
  BindProgress();
}

void TSettingsPanel::BindProgress() {
  state_.SetTransferProgress(
      0, {[this](qint64) { FTPWorkBegin(); }, [this](qint64 count) { FTPWork(count); }, [this] { FTPWorkEnd(); }});
}

void TSettingsPanel::FillList(QListWidget* list, const char* localFolder) {
  FillList(list, state_.ExeFolder, localFolder);
}

// root is joined to the folder name without a separator, so it must end in "/", as ExeFolder and
// ChosenBackupRoot do.
void TSettingsPanel::FillList(QListWidget* list, const QString& root, const char* localFolder) {
  list->clear();
  list->addItems(FilesOfFolder(root + localFolder));
}

// Each entry reads "2026-12-13 06-40-00 · 152 files · 1 204 → 1 288
// services"; the closed box shows its date without the year.
void TSettingsPanel::RefreshSnapshots() {
  snapshots_ = ListSnapshots(SnapshotsFolder());
  // Blocks currentIndexChanged while items are cleared and added, so the handler does not run for
  // each step; lines below do its work once at the end.
  const QSignalBlocker quiet(SnapshotBox);
  SnapshotBox->clear();
  for (const TSnapshot& snapshot : snapshots_) {
    QString text = snapshot.Name + QStringLiteral(" · %1 files").arg(snapshot.FileCount);
    if (!snapshot.Changes.isEmpty()) text += QStringLiteral(" · ") + snapshot.Changes;
    if (snapshot.Kept) text += QStringLiteral(" · kept");
    // Drops the five characters "YYYY-", so "2026-12-13 06-40-00" shows as "12-13 06-40-00".
    SnapshotBox->addItem(snapshot.Name.mid(5));
    SnapshotBox->setItemData(SnapshotBox->count() - 1, text, Qt::ToolTipRole);
  }
  SnapshotBox->setCurrentIndex(snapshots_.isEmpty() ? -1 : 0);
  KeepAction->setChecked(!snapshots_.isEmpty() && snapshots_.first().Kept);
  KeepAction->setEnabled(!snapshots_.isEmpty());
  SnapshotBox->setToolTip(SnapshotBox->currentData(Qt::ToolTipRole).toString());
}

// MarkKept adds or removes the marker in the chosen folder; the refresh resets the choice to index
// 0, so the earlier index is chosen again, still valid because marking renames nothing.
void TSettingsPanel::KeepChosen(bool kept) {
  const int chosen = SnapshotBox->currentIndex();
  if (chosen < 0) return;
  MarkKept(snapshots_[chosen], kept);
  RefreshSnapshots();
  SnapshotBox->setCurrentIndex(chosen);
}

void TSettingsPanel::RefreshOtherFiles() {
  FileListBox3->SetDirectory(state_.ExeFolder + QStringLiteral("cfg"));
  FileListBox3->repaint();
}

void TSettingsPanel::RefreshLocalLists() {
  RefreshOtherFiles();
  FillList(ListBox2, "enigma2");
  FillList(ListBox3, "tuxbox");
  RefreshSnapshots();
}

// repaint paints at once; during a task the event loop runs only at the processEvents calls, so a
// queued update would show late.
void TSettingsPanel::SetStatus(const QString& text) {
  Label7->setText(text);
  Label7->repaint();
}

// Also switches the shared task buttons of state_, so no other task starts while this one runs.
void TSettingsPanel::SetButtonsEnabled(bool enabled) {
  for (QPushButton* button : state_.TaskButtons) button->setEnabled(enabled);
  Button8->setEnabled(enabled);
  Button9->setEnabled(enabled);
}

void TSettingsPanel::ResetProgress() {
  ProgressBar1->setValue(0);
  ProgressBar1->repaint();
}

// Returns the panel to idle, including the keep-alive mode that Backup and Restore switch to
// SkipFTP during transfers.
void TSettingsPanel::FreePanel() {
  ResetProgress();
  SetStatus(QString());
  SetButtonsEnabled(true);
  state_.KeepAliveMode = TKeepAliveMode::AllSessions;
}

void TSettingsPanel::EndAfterError(const std::exception& error) {
  FreePanel();
  state_.ShowError(error);
}

void TSettingsPanel::EndAfterCancel(const std::exception& cancelled) {
  FreePanel();
  ReportCancelled(state_, Label7, cancelled);
}

// The cancel handler comes first because ENetOperationCancelled is also a std::exception and would
// otherwise be reported as an error; either failure returns false after the panel is freed.
bool TSettingsPanel::RunTask(const std::function<void()>& task) {
  TTaskRun run(state_);
  try {
    task();
    return true;
  } catch (const ENetOperationCancelled& cancelled) {
    EndAfterCancel(cancelled);
  } catch (const std::exception& error) {
    EndAfterError(error);
  }
  return false;
}

void TSettingsPanel::FTPWorkBegin() {
  for (QPushButton* button : {Button8, Button9}) {
    button->setEnabled(false);
    button->repaint();
  }
}

// Work events come every 32 KiB; painting the controls for each one would
// cost more than the transfer itself, so they are painted at most once per
// display frame.
void TSettingsPanel::FTPWork(qint64 count) {
  // The bar counts bytes against a range of 100, so it is full after the
  // first hundred bytes of a transfer.
  ProgressBar1->setValue(std::clamp(static_cast<qint32>(count), 0, 100));
  Button8->setEnabled(false);
  Button9->setEnabled(false);
  // The first event finds the timer invalid, paints and starts it; later events within 16 ms only
  // set values, so at most about 62 paints happen per second.
  if (lastPaint_.isValid() && !lastPaint_.hasExpired(kFrameMs)) return;
  lastPaint_.start();
  // One repaint of the area the four controls cover sends one picture to
  // the display instead of four.
  QRegion progressControls;
  // All five controls are children of GroupBox5, so their geometries share its coordinates and can
  // be joined into one region.
  for (QWidget* control : std::initializer_list<QWidget*>{ListBox2, ListBox3, Button8, Button9, ProgressBar1})
    progressControls += control->geometry();
  GroupBox5->repaint(progressControls);
}

// Sets the bar full but forces no paint; the next repaint or event loop pass shows it.
void TSettingsPanel::FTPWorkEnd() { ProgressBar1->setValue(100); }

// The lists and bar are cleared even when the answer is No.
bool TSettingsPanel::ClearAndAsk(const QString& question) {
  ResetProgress();
  ListBox2->clear();
  ListBox3->clear();
  return state_.Dialogs->Confirm(question);
}

void TSettingsPanel::Button8Click() {
  if (!ClearAndAsk(
          QStringLiteral("This will Backup your Settings from Receiver to your local HDD Do you want to continue?")))
    return;
  RunTask([this] { Backup(); });
}

// KeepSnapshot reads the executable folder, so it must follow every download; if any step throws,
// RunTask frees the panel instead of the lines below.
void TSettingsPanel::Backup() {
  SetStatus(QStringLiteral("Backing up settings please wait"));
  SetButtonsEnabled(false);
  state_.KeepAliveMode = TKeepAliveMode::SkipFTP;
  BackupFolder(kSettingsFolders[0].RemoteFolder, kSettingsFolders[0].LocalFolder, ListBox2);
  BackupFolder(kSettingsFolders[1].RemoteFolder, kSettingsFolders[1].LocalFolder, ListBox3);
  BackupSingleFiles();
  KeepSnapshot();
  ResetProgress();
  state_.KeepAliveMode = TKeepAliveMode::AllSessions;
  // Refilled from disk so the lists show what was actually written, not just what was listed
  // remotely.
  FillList(ListBox2, "enigma2");
  FillList(ListBox3, "tuxbox");
  ProgressBar1->setValue(0);
  SetStatus(QString());
  SetButtonsEnabled(true);
  RefreshOtherFiles();
  RefreshSnapshots();
  state_.Dialogs->Information(QStringLiteral("Settings Saved to enigma2 tuxbox and cfg folders in ") +
                              state_.ExeFolder);
  state_.KeepAliveMode = TKeepAliveMode::AllSessions;
}

// remote is joined to each name directly, so each kSettingsFolders remote folder ends in "/".
void TSettingsPanel::BackupFolder(const char* remoteFolder, const char* localFolder, QListWidget* list) {
  const QString remote = QString::fromLatin1(remoteFolder);
  state_.Files().ChangeDir(remote);
  state_.Files().List();
  const TRemoteListing listing = state_.Files().Listing();
  if (listing.SkippedLines > 0) state_.AddMessage(SkippedLinesMessage(remote, listing.SkippedLines));
  for (const TRemoteEntry& item : listing.Entries) {
    // Sub-folders are not fetched; the event pass keeps the window responsive during long
    // listings.
    if (item.Type == TRemoteEntry::Folder) {
      QApplication::processEvents();
      continue;
    }
    const QString name = item.Name;
    // A name refused by IsPlainFileName is reported and never used to build a local path.
    if (!IsPlainFileName(name)) {
      state_.AddMessage(UnsafeNameMessage(remote, name));
      continue;
    }
    // The name is listed before its download so the user sees it while it transfers; it is taken
    // off again when BackupEntry skips it.
    list->repaint();
    list->addItem(name);
    SetStatus(QStringLiteral("Backing up ") + remote + name);
    if (BackupEntry(remote, state_.ExeFolder + localFolder + "/" + name, item))
      state_.AddMessage(remote + name + QStringLiteral(" Backed up"));
    else
      delete list->takeItem(list->count() - 1);
    QApplication::processEvents();
  }
}

// A link to a file is fetched as the file; a link to a folder, or to
// nothing, is refused by the server and skipped, so one odd entry does not
// stop the backup.
bool TSettingsPanel::BackupEntry(const QString& remoteFolder, const QString& localPath,
                                 const TRemoteEntry& item) {
  const QString remote = remoteFolder + item.Name;
  const QString skipped = remote + QStringLiteral(" skipped: a link to a folder or to nothing");
  // Folder links and dangling links are skipped from their listing type alone, without asking the
  // server.
  if (item.Type == TRemoteEntry::LinkToFolder || item.Type == TRemoteEntry::DanglingLink) {
    state_.AddMessage(skipped);
    return false;
  }
  if (item.Type == TRemoteEntry::File) {
    // A plain file passes its listed size; a link takes the size-less download because its listed
    // size is the link's own.
    DownloadReplacing(state_.Files(), remote, localPath, item.Size);
    return true;
  }
  // A link's listed size is that of the link, not of the file it names.
  try {
    DownloadReplacing(state_.Files(), remote, localPath);
  } catch (const ETransferFailed& refused) {
    // Only replies of 400 and above count as a refused link; any other failure ends the whole
    // backup through RunTask.
    if (refused.ReplyCode() < 400) throw;
    state_.AddMessage(skipped);
    return false;
  }
  return true;
}

// Only files whose reported size is above zero are fetched, so an absent or empty one leaves any
// earlier local copy as it was.
void TSettingsPanel::BackupSingleFiles() {
  state_.Files().ChangeDir(QStringLiteral("/"));
  state_.Files().List();
  for (const TSettingsFile& file : kSettingsFiles) {
    const QString remote = QString::fromLatin1(file.RemotePath);
    const qint64 size = state_.Files().Size(remote);
    if (size > 0)
      DownloadReplacing(state_.Files(), remote, state_.ExeFolder + QStringLiteral("cfg/") + file.LocalName, size);
  }
}

// Uses ReceiverName, and the text of Edit1 only when that name is empty and Edit1 exists;
// ReceiverSnapshotsFolder makes either into one safe folder name.
QString TSettingsPanel::SnapshotsFolder() const {
  const bool named = !state_.ReceiverName.isEmpty() || !state_.Edit1;
  return ReceiverSnapshotsFolder(state_.ExeFolder, named ? state_.ReceiverName : state_.Edit1->text());
}

// Pruning follows the new snapshot and never removes the newest, so the one just taken always
// survives the limit.
void TSettingsPanel::KeepSnapshot() {
  const QString folder = SnapshotsFolder();
  const TSnapshot snapshot = TakeSnapshot(state_.ExeFolder, folder, QDateTime::currentDateTime());
  PruneSnapshots(folder, state_.SnapshotLimit);
  state_.AddMessage(QStringLiteral("Backup ") + snapshot.Name + QStringLiteral(": ") + snapshot.Changes);
}

// Index 0 (newest) and -1 (none) both restore from the executable folder; any other index from
// that snapshot's folder, given the trailing "/" that FillList and the upload paths need.
QString TSettingsPanel::ChosenBackupRoot() const {
  const int chosen = SnapshotBox->currentIndex();
  return chosen > 0 ? snapshots_[chosen].Folder + "/" : state_.ExeFolder;
}

// Uses the same index rule as ChosenBackupRoot, so the question names the backup that will be
// sent.
QString TSettingsPanel::RestoreQuestion() const {
  const int chosen = SnapshotBox->currentIndex();
  if (chosen <= 0)
    return QStringLiteral("This will Restore your Settings from your local HDD to Receiver Do you want to continue?");
  return QStringLiteral("This will Restore your Settings from the backup of ") + snapshots_[chosen].Name +
         QStringLiteral(" to Receiver Do you want to continue?");
}

// The newest backup is restored from the three folders beside the program,
// as it always was; an older one straight from its snapshot.
void TSettingsPanel::Button9Click() {
  // Taken before ClearAndAsk so the question and the restore use the same choice.
  restoreRoot_ = ChosenBackupRoot();
  if (!ClearAndAsk(RestoreQuestion())) return;
  bool restored = false;
  // Returns when the task failed, already cleaned up by RunTask, or when Restore stopped on an
  // empty folder, which already re-enabled the buttons.
  if (!RunTask([&] { restored = Restore(); }) || !restored) return;
  state_.KeepAliveMode = TKeepAliveMode::AllSessions;
  state_.Dialogs->Information(QStringLiteral("Settings restored now reboot receiver by powering off and on"));
  state_.AddMessage(QStringLiteral("Settings restored now reboot receiver by powering off and on."));
  // The lists are refilled from the executable folder even after an older snapshot was restored.
  FillList(ListBox2, "enigma2");
  FillList(ListBox3, "tuxbox");
  ProgressBar1->setValue(0);
  SetStatus(QString());
  SetButtonsEnabled(true);
  state_.KeepAliveMode = TKeepAliveMode::AllSessions;
}

// Sends the three local folders; false when a folder entry's local folder is
// empty, in which case nothing at all is sent.
bool TSettingsPanel::Restore() {
  SetStatus(QStringLiteral("Restoring settings please wait"));
  // These lists decide what is sent: RestoreFolder uploads exactly the names they hold.
  FillList(ListBox2, restoreRoot_, "enigma2");
  FillList(ListBox3, restoreRoot_, "tuxbox");
  // Both folders are checked before any transfer, so an empty one stops the restore with nothing
  // sent.
  for (auto [list, folder] : {std::pair{ListBox2, "enigma2"}, std::pair{ListBox3, "tuxbox"}}) {
    if (list->count() > 0) continue;
    state_.Dialogs->Information(QString::fromLatin1(folder) + QStringLiteral(" folder empty in ") + restoreRoot_ +
                                folder + "/");
    SetButtonsEnabled(true);
    SetStatus(QString());
    return false;
  }
  state_.KeepAliveMode = TKeepAliveMode::SkipFTP;
  SetButtonsEnabled(false);
  RestoreFolder(kSettingsFolders[0].RemoteFolder, kSettingsFolders[0].LocalFolder, ListBox2);
  RestoreFolder(kSettingsFolders[1].RemoteFolder, kSettingsFolders[1].LocalFolder, ListBox3);
  ResetProgress();
  RestoreSingleFiles();
  return true;
}

void TSettingsPanel::RestoreFolder(const char* remoteFolder, const char* localFolder, QListWidget* list) {
  const QString remote = QString::fromLatin1(remoteFolder);
  // Returns to the root before entering the folder, so the change of folder does not depend on
  // where the session was left.
  state_.Files().ChangeDir(QStringLiteral("/"));
  state_.Files().ChangeDir(remote);
  state_.Files().List();
  for (int i = 0; i < list->count(); ++i) {
    const QString name = list->item(i)->text();
    // Each listed name goes from restoreRoot_ plus the local folder to the same name in the remote
    // folder, replacing what is there.
    UploadReplacing(state_.Files(), restoreRoot_ + localFolder + "/" + name, remote + name);
  }
  list->repaint();
}

void TSettingsPanel::RestoreSingleFiles() {
  state_.Files().ChangeDir(QStringLiteral("/"));
  state_.Files().List();
  for (const TSettingsFile& file : kSettingsFiles) {
    const QString local = restoreRoot_ + QStringLiteral("cfg/") + file.LocalName;
    // Only files present in the chosen cfg folder are sent; a missing one leaves the receiver's
    // copy untouched.
    if (QFile::exists(local)) UploadReplacing(state_.Files(), local, QString::fromLatin1(file.RemotePath));
  }
}
