#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "ftp/listing/ListItems.h"

// One server listing format: it recognises its lines and turns them into
// items. `today` is the local date against which dates without a year are
// placed, passed in so that a parse does not depend on when it runs.
class TFtpListParser {
 public:
  virtual ~TFtpListParser() = default;

  virtual QString Identifier() const = 0;
  virtual bool CheckListing(const QStringList& lines, const QString& systemDesc,
                            bool detailed) const = 0;
  // Adds one item per entry line. Items parsed before a failing line stay in
  // the collection; the failure (EDateConvertError) propagates.
  virtual bool ParseListing(const QStringList& lines, TFtpSessionListItems& items,
                            QDate today) const;
  virtual bool ParseLine(TFtpSessionListItem& item, const QString& path, QDate today) const = 0;
  virtual std::unique_ptr<TFtpSessionListItem> MakeItem() const = 0;
};

// The ordered parsers consulted when a listing's format is detected.
using TFtpListParserRegistry = std::vector<const TFtpListParser*>;

// The program's registry, built once: NLST, MLST, Unix, Unitree.
const TFtpListParserRegistry& FtpListParsers();

// The individual parsers, for registries built by hand.
const TFtpListParser& NlstListParser();
const TFtpListParser& MlsdListParser();
const TFtpListParser& UnixListParser();
const TFtpListParser& UnitreeListParser();
