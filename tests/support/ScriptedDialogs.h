#pragma once
#include <QStringList>
#include <deque>

#include "platform/Dialogs.h"
#include "platform/Shell.h"

// Records every message box as "<kind>: <text>" and answers confirmations
// from a script (Yes when the script is empty).
class TScriptedDialogs : public TDialogs {
 public:
  QStringList Shown;
  std::deque<bool> Answers;

  void ShowMessage(const QString& text) override { Shown << "message: " + text; }
  void Information(const QString& text) override { Shown << "information: " + text; }
  bool Confirm(const QString& text) override {
    Shown << "confirm: " + text;
    if (Answers.empty()) return true;
    bool answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  void Error(const QString& text) override { Shown << "error: " + text; }
};

// Records what would have been opened or started; a desktop without a
// browser, or one that cannot start the program, when told to refuse.
class TRecordingShell : public TShell {
 public:
  QStringList Opened;
  bool Refuses = false;
  bool OpenUrl(const QString& address) override {
    Opened << address;
    return !Refuses;
  }
  bool StartProgram(const QString& program, const QStringList& arguments) override {
    Opened << program + " " + arguments.join(u'|');
    return !Refuses;
  }
};
