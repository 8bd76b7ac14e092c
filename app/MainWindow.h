#pragma once
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "tasks/ReceiverState.h"

class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class TNetworkPanel;
class TChannelPanel;
class TMediaPanel;
class TSettingsPanel;
class TTelnetConsolePanel;
class THddManagerPanel;
class TIpkInstallerPanel;
class TForm2;
class TShell;
class TTaskInputGuard;

// The main window: banner, brand bar, the "Control Panel" buttons and the
// seven panels of which one is visible at a time. It owns what lives for the
// whole run (the four FTP sessions in State, the keep-alive Timer) and
// composes the panels; what each panel does lives in the panel's own class.
class TForm1 : public QWidget {
 public:
  // exeFolder ends with "/"; Norvik.ini and the backup folders live there.
  TForm1(const QString& exeFolder, TDialogs* dialogs, TShell* shell);
  ~TForm1() override;

  // Disconnects everything, stops the music, closes an open About window and
  // writes Norvik.ini back; run once after the message loop has ended.
  void Shutdown();

  TReceiverState State;
  QString BrandText, VersionText;

  QLabel* Image1;
  QLabel* Label4;
  QGroupBox* GroupBox1;
  QPushButton *Button1, *Button2, *Button3, *Button4, *Button5, *Button15, *Button17, *Button19,
      *Button7, *Button6, *Button28;
  QWidget *NetworkPanel, *TelnetPanel, *SettingsPanel, *MediaPanel, *HDD_Manager_Panel,
      *ChannelPanel;
  QGroupBox* IPK_Panel;
  TNetworkPanel* Network;
  TSettingsPanel* Settings;
  TTelnetConsolePanel* Console;
  TMediaPanel* Media;
  THddManagerPanel* HddManager;
  TChannelPanel* Channel;
  TIpkInstallerPanel* IpkInstaller;
  QTimer Timer;

  void ShowPanel(QWidget* panel);
  void TimerTimer();
  // The receiver was found lost: every session closed, the connection fields
  // and "Connect" usable again, the task buttons locked, as before Connect.
  void ConnectionLost();
  void Button7Click();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void Button15Click();
  void Button17Click();
  void Button19Click();
  void Button6Click();
  void Button28Click();

  // Runs a handler; an error it raises is shown as the default error handler
  // shows it, a box with the error's text, and the handler's remaining steps
  // do not run.
  void Guarded(const std::function<void()>& handler);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CloseIfAsked();
  void BuildFrame();
  void BuildButtons();
  void BuildPanels();
  void LoadSettings();
  QString SettingsPath() const;
  bool ConnectionFieldsPass();
  void SwitchTo(QWidget* panel, TKeepAliveMode mode);
  void OpenInBrowser(const QString& address);

  TShell* shell_;
  std::optional<QStringList> settingsLines_;
  QPointer<TForm2> aboutWindow_;
  TTaskInputGuard* inputGuard_ = nullptr;
  bool closeAsked_ = false;
  bool pinging_ = false;
};
