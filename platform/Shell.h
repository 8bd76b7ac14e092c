#pragma once
#include <QString>
#include <QStringList>

// The shell's "open" action: starts a program or opens an address and returns
// at once. The result says only whether the desktop took the request (a
// browser or the program was found and started), never how it went after.
class TShell {
 public:
  virtual ~TShell() = default;
  virtual bool OpenUrl(const QString& address) = 0;
  virtual bool StartProgram(const QString& program, const QStringList& arguments) = 0;
};

// Opens addresses in the desktop's browser and starts programs detached.
class TDesktopShell : public TShell {
 public:
  bool OpenUrl(const QString& address) override;
  bool StartProgram(const QString& program, const QStringList& arguments) override;
};
