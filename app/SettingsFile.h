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
