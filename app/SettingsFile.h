#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// Norvik.ini: plain text lines, no sections or keys.
//
// Reading: a byte-order mark selects UTF-8, UTF-16 LE or UTF-16 BE; without one
// the bytes are UTF-8 when they are valid UTF-8, else Windows-1252. Lines end at
// CR LF, LF or CR; a break after the last line adds no empty line.
QStringList DecodeSettingsLines(const QByteArray& bytes);

// Writing: every line followed by CR LF, UTF-8 without byte-order mark.
QByteArray EncodeSettingsLines(const QStringList& lines);

// The file itself. The file holds the password in clear text, so it is
// written readable and writable by its owner only.
QStringList ReadSettingsFile(const QString& path);
void WriteSettingsFile(const QString& path, const QStringList& lines);

// Windows-1252 bytes to text (0x80..0x9F hold the typographic characters).
QString DecodeWindows1252(const QByteArray& bytes);

// Receivers.ini beside Norvik.ini: the named receivers the Network panel
// offers, the one in use, and how many backups of each are kept. Norvik.ini
// keeps holding the receiver in use, so an older version still reads it.
// Written as Norvik.ini is (UTF-8, CR LF, readable by its owner only),
// since it holds passwords when no secret store runs.
struct TReceiverEntry {
  QString Name, Address, User = QStringLiteral("root"), Password;
  QString FtpPort = QStringLiteral("21"), TelnetPort = QStringLiteral("23"), WebControlPort = QStringLiteral("80");
  // The password is in the desktop's secret store, not in the file.
  bool PasswordInStore = false;
  // The receiver is reached by SSH (SFTP and an SSH shell) on SshPort.
  bool UseSsh = false;
  QString SshPort = QStringLiteral("22");
  bool operator==(const TReceiverEntry&) const = default;
};

struct TReceiverList {
  QList<TReceiverEntry> Entries;
  int Current = 0;
  int SnapshotLimit = 30;
  bool operator==(const TReceiverList&) const = default;
};

// "[Receiver]" starts an entry; "Key=Value" lines fill it (Name, Address,
// User, Password, FtpPort, TelnetPort, WebControlPort, SshPort, UseSsh=1
// when the receiver is reached by SSH, and PasswordInStore=1 when the
// password is kept elsewhere); before the first
// entry, Current (counted from 0) and SnapshotLimit. Unknown keys are
// passed over; a Current outside the list means the first entry.
TReceiverList DecodeReceivers(const QStringList& lines);
QStringList EncodeReceivers(const TReceiverList& receivers);
TReceiverList ReadReceiversFile(const QString& path);
void WriteReceiversFile(const QString& path, const TReceiverList& receivers);
