/*
 * Validates the connection fields before any session is opened: each check returns its error
 * message or an empty string, and the first check that fails decides the message.
 */
#include "app/ConnectionChecks.h"

#include <QStringList>

bool IsDottedIPv4(const QString& text) {
  const QStringList parts = text.split(u'.');
  if (parts.size() != 4) return false;
  for (const QString& part : parts) {
    if (part.isEmpty() || part.size() > 3) return false;
    for (QChar c : part)
      if (c < u'0' || c > u'9') return false;
    if (part.toInt() > 255) return false;
  }
  return true;
}

QString CheckConnectionFields(const QString& ipAddress, const QString& userName) {
  if (ipAddress.isEmpty()) return QStringLiteral("IP Address field is empty");
  if (userName.isEmpty()) return QStringLiteral("Username field is empty");
  // Any name of four or more characters passes; "ab" gets the root message.
  if (userName.size() < 4) return QStringLiteral("Username should be root");
  if (!IsDottedIPv4(ipAddress)) return QStringLiteral("IP Address is incorrect");
  return {};
}

QString CheckWebControlFields(const QString& ipAddress, const QString& webPort) {
  if (ipAddress.isEmpty()) return QStringLiteral("IP Address field is empty");
  if (!IsDottedIPv4(ipAddress)) return QStringLiteral("IP Address is incorrect");
  if (webPort.isEmpty()) return QStringLiteral("WebControl Port Number is empty");
  if (webPort.size() < 2) return QStringLiteral("WebControl Port Number has to be at least 2 digits");
  return {};
}
