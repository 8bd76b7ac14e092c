#include "tasks/OpkgCommand.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

// Shown to the user in the terminal, so it reads as a sentence; it is still
// a line that neither opkg nor the shell prints of its own.
const QByteArray kMarker = "opkg finished with status ";
// Enough of the tail to hold a status line split across two pieces.
constexpr int kKeptTail = 48;

bool PlainWordCharacter(QChar c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
         c == u'_' || c == u'+' || c == u'-';
}

}  // namespace

bool TypableName(const QString& name) {
  for (QChar c : name) {
    const char16_t code = c.unicode();
    if (code > 0xFF) return false;
    if (code < 0x20 || (code >= 0x7F && code < 0xA0)) return false;
  }
  return !name.isEmpty();
}

QString ShellWord(const QString& name) {
  if (!name.isEmpty() && std::all_of(name.begin(), name.end(), PlainWordCharacter)) return name;
  QString quoted = name;
  quoted.replace(u'\'', QStringLiteral("'\\''"));
  return u'\'' + quoted + u'\'';
}

QString ExitStatusCommand() {
  return QStringLiteral("echo \"") + QString::fromLatin1(kMarker) + QStringLiteral("$?\"");
}

std::optional<int> TExitStatusWatch::Feed(const char* data, int len) {
  pending_.append(data, len);
  static const QRegularExpression statusLine(QString::fromLatin1(kMarker) + QStringLiteral("(\\d{1,3})[\\r\\n]"));
  const QRegularExpressionMatch match = statusLine.match(QString::fromLatin1(pending_));
  if (match.hasMatch()) {
    pending_.clear();
    return match.captured(1).toInt();
  }
  if (pending_.size() > kKeptTail) pending_ = pending_.right(kKeptTail);
  return std::nullopt;
}
