#pragma once
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <filesystem>
#include <memory>

#include "app/Look.h"
#include "app/MainWindow.h"
#include "app/NetworkPanel.h"
#include "tests/receiver/ftp/ReceiverFtp.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/ScriptedDialogs.h"

inline QStringList Items(const QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

// Selects the named items of a list, leaving the current item where it is.
inline void SelectItems(QListWidget* list, const QStringList& names) {
  list->clearSelection();
  for (int i = 0; i < list->count(); ++i)
    if (names.contains(list->item(i)->text())) list->item(i)->setSelected(true);
}

// Saves the window as build/screenshots/NAME for people to look at; called
// by tests right after they asserted what the picture shows.
inline void SavePicture(QWidget& window, const QString& name) {
  const QString folder = QStringLiteral(NORVIK_BINARY_DIR) + "/screenshots";
  QDir().mkpath(folder);
  EXPECT_TRUE(window.grab().save(folder + "/" + name)) << name.toStdString();
}

// The given names in the order their folder yields them, which is the order
// the program's local file lists keep. Read with std::filesystem, not through
// the lists, so that an expected order never comes from the code under test.
inline QStringList InFolderOrder(const QString& folder, const QStringList& names) {
  QStringList ordered;
  for (const auto& entry : std::filesystem::directory_iterator(folder.toStdString())) {
    const QString name = QString::fromStdString(entry.path().filename().string());
    if (names.contains(name)) ordered << name;
  }
  return ordered;
}

// A window connected to the receiver double, with a local folder to work in.
class ConnectedWindowTest : public testing::Test {
 protected:
  ReceiverFtp receiver;
  QTemporaryDir program;
  QTemporaryDir local;
  TScriptedDialogs dialogs;
  TRecordingShell shell;
  std::unique_ptr<TForm1> form;

  QString Remote(const QString& path) const { return receiver.LocalPath(path); }
  QString Local(const QString& name) const { return local.path() + "/" + name; }
  QStringList Information() { return Items(form->Network->ListBox1); }

  void Connect() {
    ApplyProgramLook();
    form = std::make_unique<TForm1>(program.path() + "/", &dialogs, &shell);
    form->Network->Edit1->setText("127.0.0.1");
    form->Network->Edit3->setText(receiver.Password());
    // Test servers listen on five-digit ports, one more than the field takes.
    form->Network->Edit5->setMaxLength(5);
    form->Network->Edit5->setText(QString::number(receiver.Port()));
    QTest::mouseClick(form->Network->Button12, Qt::LeftButton);
    ASSERT_TRUE(form->Button4->isEnabled()) << Information().join("|").toStdString();
    dialogs.Shown.clear();
  }

  // The command lines a session sent, counting sessions from 1 as Connect
  // makes them (FTP, FTP2, FTP3, FTP4).
  QStringList SessionLines(int session) { return receiver.SessionCommands().value(session - 1); }
  QStringList Stored(int session) { return SessionLines(session).filter(QRegularExpression("^STOR ")); }
};
