#pragma once
#include <QString>
#include <QStringList>

// The shell's "open" action: starts a program or opens an address and returns
// at once; the result is not examined.
class TShell {
 public:
  virtual ~TShell() = default;
  virtual void OpenUrl(const QString& address) = 0;
  virtual void StartProgram(const QString& program, const QStringList& arguments) = 0;
};

// Opens addresses in the desktop's browser and starts programs detached.
class TDesktopShell : public TShell {
 public:
  void OpenUrl(const QString& address) override;
  void StartProgram(const QString& program, const QStringList& arguments) override;
};
