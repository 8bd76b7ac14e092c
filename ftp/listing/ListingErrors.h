#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// Errors raised while a listing is turned into items. They carry the text
// the user sees, like every other error of the FTP client.
class EListingException : public std::exception {
 public:
  explicit EListingException(const QString& message);
  QString Message() const { return message_; }
  const char* what() const noexcept override { return utf8_.constData(); }

 private:
  QString message_;
  QByteArray utf8_;
};

// A detailed listing arrived but no parser for detailed formats exists.
class ENetFTPListParseError : public EListingException {
 public:
  using EListingException::EListingException;
};

// An item index outside the collection.
class EListError : public EListingException {
 public:
  explicit EListError(int index);
};

// A listing line named a date or time that does not exist (month 0,
// 31 February, 25 o'clock, year 0 ...).
class EDateConvertError : public EListingException {
 public:
  using EListingException::EListingException;
};
