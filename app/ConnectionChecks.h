#pragma once
#include <QString>

// The connection-field checks that Connect and the task buttons run first.
// Returns the message of the first check that fails, or an empty text.
QString CheckConnectionFields(const QString& ipAddress, const QString& userName);

// The web interface button's own checks.
QString CheckWebControlFields(const QString& ipAddress, const QString& webPort);

// Four decimal numbers 0-255 joined by dots, nothing else.
bool IsDottedIPv4(const QString& text);
