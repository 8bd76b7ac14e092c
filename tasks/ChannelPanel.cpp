/*
 * A panel that uploads every file of a chosen local folder to the receiver's channel folder and,
 * when it is asked to, has the receiver's web interface reload the lists. The file lists' change
 * handlers enable the upload button only for a folder holding lamedb. Button18Click asks for
 * confirmation, then Upload sends each file through SendFile, and ReloadOnReceiver runs only when
 * every upload succeeded. Each exit path re-enables the buttons and sets KeepAliveMode back to
 * AllSessions, whether it ends in success, an error or a cancel.
 */
#include "tasks/ChannelPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/FileListBox.h"
#include "platform/FolderLists.h"
#include "tasks/LocalNames.h"
#include "web/ReceiverWebInterface.h"

namespace {

// The trailing slash matters: SendFile joins folder and name by plain concatenation, giving
// "/etc/enigma2/lamedb".
const QString kChannelFolder = QStringLiteral("/etc/enigma2/");
const QString kTuningFolder = QStringLiteral("/etc/tuxbox/");
const QString kSatellites = QStringLiteral("satellites.xml");

// What each reload mode of the web interface takes in.
struct TReloadMode {
  // Mode goes to ReloadServiceList; Lists only words the message.
  int Mode;
  QString Lists;
};
const TReloadMode kServicesAndBouquets{0, QStringLiteral("lamedb and the bouquets")};
const TReloadMode kTransponders{3, QStringLiteral("the transponders of satellites.xml")};

}  // namespace

TChannelPanel::TChannelPanel(QWidget* parent, TReceiverState& state) : QWidget(parent), state_(state) {
  GroupBox8 = new QGroupBox(QStringLiteral("Upload Channel List"), this);
  GroupBox8->setGeometry(0, 0, 657, 345);
  const TLocalLists lists = AddLocalLists(GroupBox8, 12, 300, 130, 110);
  DriveComboBox2 = lists.Drives;
  DirectoryListBox2 = lists.Folders;
  FileListBox2 = lists.Files;
  FileListBox2->SetMask(QStringLiteral("*.xml;*.tv;*.radio;*."));
  FileListBox2->setSelectionMode(QAbstractItemView::SingleSelection);
  Button18 = new QPushButton(QStringLiteral("Upload Channel List"), GroupBox8);
  Button18->setGeometry(12, 296, 300, 24);
  // Stays disabled until FileListBox2Change finds lamedb in the folder.
  Button18->setEnabled(false);
  ListBox6 = new QListWidget(GroupBox8);
  ListBox6->setGeometry(330, 20, 315, 270);
  Label12 = AddStatusLabel(GroupBox8, 12, 324, 633);
  CheckBox1 = new QCheckBox(QStringLiteral("Reload on the receiver when done"), GroupBox8);
  CheckBox1->setGeometry(330, 298, 315, 20);
  CheckBox1->setChecked(true);
  CancelButton = AddCancelButton(GroupBox8, {565, 297, 80, 22}, state_);

  DriveComboBox2->OnChange = [this] { DriveComboBox2Change(); };
  DirectoryListBox2->OnChange = [this] { DirectoryListBox2Change(); };
  FileListBox2->OnChange = [this] { FileListBox2Change(); };
  connect(Button18, &QPushButton::clicked, this, [this] { Button18Click(); });
}

void TChannelPanel::Open() {
  // Rereads the folder each time the panel is shown, so files added meanwhile appear.
  FileListBox2->SetDirectory(DirectoryListBox2->Directory());
  FileListBox2->repaint();
}

void TChannelPanel::DriveComboBox2Change() { OpenChosenDrive(LocalLists()); }

void TChannelPanel::DirectoryListBox2Change() { FollowChosenFolder(LocalLists()); }

// A channel list is only whole with its service database, so the upload is
// offered only for a folder that holds exactly "lamedb".
void TChannelPanel::FileListBox2Change() {
  // The match is case-sensitive, so "LameDB" does not enable the upload.
  Button18->setEnabled(FileListBox2->Names().contains(QStringLiteral("lamedb"), Qt::CaseSensitive));
  Button18->repaint();
}

void TChannelPanel::SetButtonsEnabled(bool enabled) {
  // Also covers the other tasks' buttons, so no second transfer can start during this one.
  for (QPushButton* button : state_.TaskButtons) button->setEnabled(enabled);
  Button18->setEnabled(enabled);
}

void TChannelPanel::EndAfterError(const std::exception& error) {
  SetStatusText(Label12, QString());
  SetButtonsEnabled(true);
  state_.KeepAliveMode = TKeepAliveMode::AllSessions;
  state_.ShowError(error);
}

void TChannelPanel::EndAfterCancel(const std::exception& cancelled) {
  SetButtonsEnabled(true);
  state_.KeepAliveMode = TKeepAliveMode::AllSessions;
  ReportCancelled(state_, Label12, cancelled);
}

void TChannelPanel::Button18Click() {
  if (!state_.Dialogs->Confirm(QStringLiteral("This will overwrite your current Channel List! Do you want to continue?")))
    return;
  TTaskRun run(state_);
  bool satellitesSent = false;
  try {
    satellitesSent = Upload();
  } catch (const ENetOperationCancelled& cancelled) {
    EndAfterCancel(cancelled);
    return;
  } catch (const std::exception& error) {
    EndAfterError(error);
    return;
  }
  // Reached only after every file was sent; with the box unchecked, no web request is made.
  const bool reloaded = CheckBox1->isChecked() && ReloadOnReceiver(satellitesSent);
  SetStatusText(Label12, QString());
  state_.Dialogs->Information(
      reloaded ? QStringLiteral("Channel List Uploaded and reloaded on the receiver! No need to power it off and on")
               : QStringLiteral("Channel List Uploaded! now reboot receiver by powering off and on"));
  Label12->clear();
  SetButtonsEnabled(true);
  state_.KeepAliveMode = TKeepAliveMode::AllSessions;
}

bool TChannelPanel::Upload() {
  state_.KeepAliveMode = TKeepAliveMode::SkipFTP2;
  ListBox6->clear();
  ListBox6->repaint();
  // The names are taken once, so files that change in the folder during the transfer do not alter
  // the set.
  const QStringList names = FileListBox2->Names();
  const QString localFolder = LocalFolderOf(FileListBox2);
  state_.Files2().ChangeDir(kChannelFolder);
  state_.Files2().List();
  // Disabled only after the remote folder was entered and listed; if either step fails,
  // EndAfterError still re-enables the buttons.
  SetButtonsEnabled(false);
  for (const QString& name : names) {
    SendFile(localFolder, kChannelFolder, name);
    // Lets the window repaint the list and status between files.
    QApplication::processEvents();
  }
  // The tuning data is read from /etc/tuxbox/ too, so the copy there must
  // match the one just sent.
  const bool satellitesSent = names.contains(kSatellites, Qt::CaseSensitive);
  // satellites.xml is sent twice: once with the channel files, and once more into the tuning
  // folder.
  if (satellitesSent) {
    state_.Files2().ChangeDir(kTuningFolder);
    SendFile(localFolder, kTuningFolder, kSatellites);
  }
  return satellitesSent;
}

// The transponders are reloaded only when satellites.xml changed; a failed
// first reload ends it, since the receiver then still runs the old lists.
bool TChannelPanel::ReloadOnReceiver(bool satellitesSent) {
  SetStatusText(Label12, QStringLiteral("Please Wait Reloading the Channel List on the receiver"));
  // The port goes through QString::toInt, so text that is not a number gives 0.
  const TReceiverWebInterface web(state_.Edit1->text(), state_.WebControlPortText.toInt(), state_.Edit2->text(),
                                  state_.Edit3->text());
  // The services and bouquets are always reloaded first. With satellites.xml sent, a second
  // request follows, mode 0 and then mode 3.
  std::vector<TReloadMode> modes{kServicesAndBouquets};
  if (satellitesSent) modes.push_back(kTransponders);
  for (const TReloadMode& mode : modes) {
    const TWebResult result = web.ReloadServiceList(mode.Mode);
    if (!result.Done) {
      state_.AddMessage(QStringLiteral("Channel List not reloaded on the receiver: ") + result.Reason);
      // A false result makes Button18Click show the power-cycle message instead.
      return false;
    }
    state_.AddMessage(QStringLiteral("Receiver reloaded ") + mode.Lists);
  }
  return true;
}

void TChannelPanel::SendFile(const QString& localFolder, const QString& remoteFolder, const QString& name) {
  ListBox6->addItem(remoteFolder + name);
  SetStatusText(Label12, QStringLiteral("Please Wait Uploading ") + name + QStringLiteral(" to ") + remoteFolder);
  UploadReplacing(state_.Files2(), localFolder + name, remoteFolder + name);
  // Logged only once UploadReplacing returns; a failure throws past it.
  state_.AddMessage(remoteFolder + name + QStringLiteral(" upload complete"));
}
