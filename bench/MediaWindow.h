#pragma once
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "app/MainWindow.h"
#include "app/NetworkPanel.h"
#include "platform/FolderLists.h"
#include "tasks/MediaPanel.h"
#include "tests/receiver/ftp/ReceiverFtp.h"

// Opens the media panel of a connected window on the local folder with the
// receiver's internal disk chosen.
inline TMediaPanel& OpenMediaPanelOnInternalDisk(TForm1& form, const QString& localFolder) {
  form.Button4->click();
  TMediaPanel& panel = *form.Media;
  panel.DirectoryListBox1->SetDirectory(localFolder);
  panel.ComboBox1->setCurrentIndex(1);
  panel.ComboBox1Change();
  if (!form.Button4->isEnabled() || panel.ListBox4->count() != 1) qFatal("the panel did not reach the receiver");
  return panel;
}

// Connects the window to the receiver double, then opens the media panel.
inline TMediaPanel& OpenMediaPanel(TForm1& form, const ReceiverFtp& receiver, const QString& localFolder) {
  form.Network->Edit1->setText("127.0.0.1");
  form.Network->Edit3->setText(receiver.Password());
  form.Network->Edit5->setMaxLength(5);
  form.Network->Edit5->setText(QString::number(receiver.Port()));
  form.Network->Button12->click();
  return OpenMediaPanelOnInternalDisk(form, localFolder);
}
