#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>

#include "ftp/listing/ListItems.h"
#include "ftp/listing/ListParsers.h"
#include "ftp/listing/ListingErrors.h"

// The parsed form of one fetched listing. It keeps the raw lines and what the
// session knew about them, and parses them on the first read of the items;
// later reads return the same collection without parsing again. A line no
// entry can be made of is set aside rather than failing the folder: one odd
// name must not hide every other entry. A parse that failed as a whole fails
// every read the same way.
class TDirectoryListing {
 public:
  struct Source {
    QStringList lines;
    bool detailed = true;   // LIST or MLSD rather than NLST
    bool fromMLSD = false;  // the lines are MLSD facts lines
    QString systemDesc;     // the server's SYST answer
  };

  // `today` gives the local date that places dates shown without a year;
  // `parsers` is the detection order (the program's registry by default).
  explicit TDirectoryListing(Source source, std::function<QDate()> today = &QDate::currentDate,
                             const TFtpListParserRegistry& parsers = FtpListParsers());

  // Reads; the first one parses. They raise ENetFTPListParseError when no
  // parser for detailed listings exists, EListError for a bad index.
  TFtpSessionListItems& Items();
  int Count() { return Items().Count(); }
  TFtpSessionListItem& Item(int index) { return Items().Items(index); }
  TFtpSessionListItem& operator[](int index) { return Item(index); }
  // The identifier of the parser that read the lines; empty when none did.
  QString ListingFormat();
  // The lines that gave no entry (a date that does not exist, the two parts
  // of a name cut by a line break), in listing order.
  const QStringList& SkippedLines();

  bool IsBuilt() const { return built_; }

  // May supply the collection to fill (a subclass, or one the caller keeps);
  // when it leaves the pointer empty a plain collection is made.
  std::function<void(std::shared_ptr<TFtpSessionListItems>& list)> OnCreateFTPList;
  // Raised around the parse, before it starts and after it ends (also when
  // it fails).
  std::function<void()> OnDirParseStart;
  std::function<void()> OnDirParseEnd;

 private:
  void Build();
  void Parse(TFtpSessionListItems& items);

  Source source_;
  std::function<QDate()> today_;
  TFtpListParserRegistry parsers_;
  std::shared_ptr<TFtpSessionListItems> items_;
  QString format_;
  QStringList skipped_;
  bool built_ = false;
  std::exception_ptr failure_;
};
