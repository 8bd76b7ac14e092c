/*
 * Reads and writes line-based settings files. Bytes are decoded by their byte-order mark, else as
 * UTF-8 when all of it is valid, else as Windows-1252, and then split into lines. Writing turns
 * each line into UTF-8 followed by CR LF and leaves the file readable and writable by its owner
 * only. The receiver list is turned into such lines and back. A header line starts each entry, and
 * Key=Value lines fill the newest entry or, before any entry, the list-wide Current and
 * SnapshotLimit. FieldOf's key table serves both directions, and file failures throw
 * std::runtime_error with the file name and the system's reason.
 */
#include "app/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <stdexcept>

namespace {

// Windows-1252 0x80..0x9F; the five unassigned positions keep their C1 code.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool StartsWith(const QByteArray& bytes, std::initializer_list<unsigned char> prefix) {
  // A prefix longer than the data cannot match, so the loop below never reads past the end; a
  // one-byte file never matches a two-byte mark.
  if (bytes.size() < static_cast<qsizetype>(prefix.size())) return false;
  qsizetype i = 0;
  for (unsigned char b : prefix)
    if (static_cast<unsigned char>(bytes[i++]) != b) return false;
  return true;
}

QString DecodeText(const QByteArray& bytes) {
  // The mark is cut off so it does not become the first character of the first line.
  if (StartsWith(bytes, {0xEF, 0xBB, 0xBF})) return QString::fromUtf8(bytes.mid(3));
  if (StartsWith(bytes, {0xFF, 0xFE}))
    return QStringDecoder(QStringConverter::Utf16LE).decode(bytes.mid(2));
  if (StartsWith(bytes, {0xFE, 0xFF}))
    return QStringDecoder(QStringConverter::Utf16BE).decode(bytes.mid(2));
  // The whole buffer is decoded at once; a single invalid sequence anywhere, such as a lone 0xE9
  // followed by ASCII, sets the error.
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  QString text = utf8.decode(bytes);
  // The fallback covers the whole file, not only the lines that failed.
  return utf8.hasError() ? DecodeWindows1252(bytes) : text;
}

// What failed, on which file, and the system's reason, as the program's
// other file errors say it.
std::runtime_error FileError(const char* what, const QFile& file) {
  return std::runtime_error(QStringLiteral("%1 \"%2\". %3")
                                .arg(QString::fromLatin1(what), QDir::toNativeSeparators(file.fileName()),
                                     file.errorString())
                                .toStdString());
}

QStringList SplitLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    QChar c = text[i];
    // Both CR and LF end a line; the LF of a CR LF pair is skipped below, so "a\r\nb\n" gives "a"
    // and "b", while "a\n\nb" gives "a", "", "b".
    if (c != u'\r' && c != u'\n') continue;
    lines << text.mid(start, i - start);
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  // A final break leaves start equal to the size and adds nothing, while text after the last break
  // still becomes a line.
  if (start < text.size()) lines << text.mid(start);
  return lines;
}

}  // namespace

QString DecodeWindows1252(const QByteArray& bytes) {
  // One character per byte, so the text is as long as the input; bytes outside 0x80..0x9F keep
  // their own code point.
  QString text(bytes.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    text[i] = QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
  }
  return text;
}

QStringList DecodeSettingsLines(const QByteArray& bytes) { return SplitLines(DecodeText(bytes)); }

QByteArray EncodeSettingsLines(const QStringList& lines) {
  QByteArray bytes;
  // The last line also gets CR LF, and no byte-order mark is written.
  for (const QString& line : lines) bytes += line.toUtf8() + "\r\n";
  return bytes;
}

QStringList ReadSettingsFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw FileError("Cannot open file", file);
  return DecodeSettingsLines(file.readAll());
}

void WriteSettingsFile(const QString& path, const QStringList& lines) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw FileError("Cannot create file", file);
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const QByteArray bytes = EncodeSettingsLines(lines);
  // A short write or a failed flush counts as failure.
  if (file.write(bytes) != bytes.size() || !file.flush()) throw FileError("Cannot write file", file);
}

namespace {

const QString kEntryHeader = QStringLiteral("[Receiver]");

QString* FieldOf(TReceiverEntry& entry, const QString& key) {
  // Unknown keys give nullptr, which decoding passes over; PasswordInStore and UseSsh are not in
  // the table and are handled on their own.
  const std::pair<const char*, QString TReceiverEntry::*> fields[] = {
      {"Name", &TReceiverEntry::Name},       {"Address", &TReceiverEntry::Address},
      {"User", &TReceiverEntry::User},       {"Password", &TReceiverEntry::Password},
      {"FtpPort", &TReceiverEntry::FtpPort}, {"TelnetPort", &TReceiverEntry::TelnetPort},
      {"WebControlPort", &TReceiverEntry::WebControlPort}, {"SshPort", &TReceiverEntry::SshPort}};
  for (const auto& [name, field] : fields)
    if (key == QLatin1String(name)) return &(entry.*field);
  return nullptr;
}

}  // namespace

TReceiverList DecodeReceivers(const QStringList& lines) {
  TReceiverList receivers;
  for (const QString& line : lines) {
    // Each header appends an entry with the defaults (User root, ports 21, 23, 80 and 22), and
    // later keys fill only that newest entry.
    if (line.trimmed() == kEntryHeader) {
      receivers.Entries << TReceiverEntry{};
      continue;
    }
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0) continue;
    const QString key = line.left(equals).trimmed();
    // Only the key is trimmed, so "Password= x" keeps the leading space of " x".
    const QString value = line.mid(equals + 1);
    if (!receivers.Entries.isEmpty()) {
      // Only the exact value "1" sets a flag; anything else clears it.
      if (key == QStringLiteral("PasswordInStore")) receivers.Entries.last().PasswordInStore = value == u'1';
      if (key == QStringLiteral("UseSsh")) receivers.Entries.last().UseSsh = value == u'1';
      if (QString* field = FieldOf(receivers.Entries.last(), key)) *field = value;
    } else if (key == QStringLiteral("Current")) {
      receivers.Current = value.toInt();
    } else if (key == QStringLiteral("SnapshotLimit")) {
      bool number = false;
      const int limit = value.toInt(&number);
      // A value that is not a number, or is 0 or below, keeps the default of 30.
      if (number && limit > 0) receivers.SnapshotLimit = limit;
    }
  }
  // With Current=5 and two entries, or with no entries at all, Current becomes 0.
  if (receivers.Current < 0 || receivers.Current >= receivers.Entries.size()) receivers.Current = 0;
  return receivers;
}

QStringList EncodeReceivers(const TReceiverList& receivers) {
  // The list-wide keys come first, since decoding reads them only before any header.
  QStringList lines{QStringLiteral("Current=%1").arg(receivers.Current),
                    QStringLiteral("SnapshotLimit=%1").arg(receivers.SnapshotLimit)};
  // Each entry is taken by value because FieldOf needs a non-const entry.
  for (TReceiverEntry entry : receivers.Entries) {
    lines << kEntryHeader;
    for (const char* key :
         {"Name", "Address", "User", "Password", "FtpPort", "TelnetPort", "WebControlPort", "SshPort"})
      lines << QLatin1String(key) + u'=' + *FieldOf(entry, QLatin1String(key));
    // The flags are written only when true, and their absence reads back as false.
    if (entry.PasswordInStore) lines << QStringLiteral("PasswordInStore=1");
    if (entry.UseSsh) lines << QStringLiteral("UseSsh=1");
  }
  return lines;
}

TReceiverList ReadReceiversFile(const QString& path) { return DecodeReceivers(ReadSettingsFile(path)); }

void WriteReceiversFile(const QString& path, const TReceiverList& receivers) {
  WriteSettingsFile(path, EncodeReceivers(receivers));
}
