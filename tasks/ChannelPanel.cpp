#include "tasks/ChannelPanel.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "platform/Dialogs.h"
#include "platform/FileListBox.h"
#include "platform/FolderLists.h"

namespace {

const QString kChannelFolder = QStringLiteral("/etc/enigma2/");
const QString kTuningFolder = QStringLiteral("/etc/tuxbox/");
const QString kSatellites = QStringLiteral("satellites.xml");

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
  Button18->setEnabled(false);
  ListBox6 = new QListWidget(GroupBox8);
  ListBox6->setGeometry(330, 20, 315, 270);
  Label12 = AddStatusLabel(GroupBox8, 12, 324, 633);

  DriveComboBox2->OnChange = [this] { DriveComboBox2Change(); };
  DirectoryListBox2->OnChange = [this] { DirectoryListBox2Change(); };
  FileListBox2->OnChange = [this] { FileListBox2Change(); };
  connect(Button18, &QPushButton::clicked, this, [this] { Button18Click(); });
}

void TChannelPanel::Open() {
  FileListBox2->SetDirectory(DirectoryListBox2->Directory());
  FileListBox2->repaint();
}

void TChannelPanel::DriveComboBox2Change() { OpenChosenDrive(LocalLists()); }

void TChannelPanel::DirectoryListBox2Change() { FollowChosenFolder(LocalLists()); }

// A channel list is only whole with its service database, so the upload is
// offered only for a folder that holds exactly "lamedb".
void TChannelPanel::FileListBox2Change() {
  Button18->setEnabled(FileListBox2->Names().contains(QStringLiteral("lamedb"), Qt::CaseSensitive));
  Button18->repaint();
}

void TChannelPanel::SetButtonsEnabled(bool enabled) {
  for (QPushButton* button : state_.TaskButtons) button->setEnabled(enabled);
  Button18->setEnabled(enabled);
}

void TChannelPanel::EndAfterError(const std::exception& error) {
  SetStatusText(Label12, QString());
  SetButtonsEnabled(true);
  state_.KeepAliveMode = TKeepAliveMode::AllSessions;
  state_.ShowError(error);
}

void TChannelPanel::Button18Click() {
  if (!state_.Dialogs->Confirm(QStringLiteral("This will overwrite your current Channel List! Do you want to continue?")))
    return;
  TTaskRun run(state_);
  try {
    Upload();
  } catch (const std::exception& error) {
    EndAfterError(error);
    return;
  }
  SetStatusText(Label12, QString());
  state_.Dialogs->Information(QStringLiteral("Channel List Uploaded! now reboot receiver by powering off and on"));
  Label12->clear();
  SetButtonsEnabled(true);
  state_.KeepAliveMode = TKeepAliveMode::AllSessions;
}

void TChannelPanel::Upload() {
  state_.KeepAliveMode = TKeepAliveMode::SkipFTP2;
  ListBox6->clear();
  ListBox6->repaint();
  const QStringList names = FileListBox2->Names();
  const QString localFolder = LocalFolderOf(FileListBox2);
  state_.FTP2.ChangeDir(kChannelFolder);
  state_.FTP2.List();
  SetButtonsEnabled(false);
  for (const QString& name : names) {
    SendFile(localFolder, kChannelFolder, name);
    QApplication::processEvents();
  }
  // The tuning data is read from /etc/tuxbox/ too, so the copy there must
  // match the one just sent.
  if (names.contains(kSatellites, Qt::CaseSensitive)) {
    state_.FTP2.ChangeDir(kTuningFolder);
    SendFile(localFolder, kTuningFolder, kSatellites);
  }
}

void TChannelPanel::SendFile(const QString& localFolder, const QString& remoteFolder, const QString& name) {
  ListBox6->addItem(remoteFolder + name);
  SetStatusText(Label12, QStringLiteral("Please Wait Uploading ") + name + QStringLiteral(" to ") + remoteFolder);
  state_.FTP2.Put(localFolder + name, remoteFolder + name, false);
  state_.AddMessage(remoteFolder + name + QStringLiteral(" upload complete"));
}
