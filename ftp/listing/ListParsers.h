#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "ftp/listing/ListItems.h"
#include "ftp/listing/ListingErrors.h"

// One server listing format: it recognises its lines and turns them into
// items. `today` is the local date against which dates without a year are
// placed, passed in so that a parse does not depend on when it runs.
class TFtpListParser {
 public:
  virtual ~TFtpListParser() = default;

  virtual QString Identifier() const = 0;
  virtual bool CheckListing(const QStringList& lines, const QString& systemDesc,
                            bool detailed) const = 0;
  // Adds one item per entry line. A line no entry can be made of (a date
  // that does not exist, a name cut in two by a line break in it) is added
  // to `skipped` instead, and the lines after it are parsed as usual.
  virtual bool ParseListing(const QStringList& lines, TFtpSessionListItems& items, QDate today,
                            QStringList& skipped) const;
  virtual bool ParseLine(TFtpSessionListItem& item, const QString& path, QDate today) const = 0;
  virtual std::unique_ptr<TFtpSessionListItem> MakeItem() const = 0;
};

// Gathers the items of one listing and the lines skipped on the way. A
// name holding a line break arrives cut in two: the entry's line ends with
// the first part of the name, and the rest follows as lines without the
// shape of an entry. Neither part names the real file, so the entry goes
// with them into the skipped lines.
class TListingGatherer {
 public:
  TListingGatherer(TFtpSessionListItems& items, QStringList& skipped) : items_(items), skipped_(skipped) {}

  // An entry's line: `parse` fills the item, false when the line names
  // nothing. A date that does not exist (EDateConvertError) skips the line.
  template <class Parse>
  void AddEntry(std::unique_ptr<TFtpSessionListItem> item, const QString& line, Parse parse) {
    item->SetSourceLine(line);
    bool named = false;
    try {
      named = parse(*item);
    } catch (const EDateConvertError&) {
      // Left unnamed: the line is skipped below like one that names nothing.
    }
    if (!named) {
      Skip(line);
      previous_ = Previous::Broken;
      return;
    }
    items_.Add(std::move(item));
    previous_ = Previous::Entry;
  }
  // A line without an entry's shape: true when it is the rest of a cut
  // name, which is then skipped together with its entry.
  bool TakeNameRest(const QString& line);
  // A line that is no entry and nothing else the format knows.
  void Skip(const QString& line) { skipped_ << line; }
  // A line that ends a run of entries (an empty line, a heading).
  void EndRun() { previous_ = Previous::Other; }

 private:
  enum class Previous { Other, Entry, Broken };
  TFtpSessionListItems& items_;
  QStringList& skipped_;
  Previous previous_ = Previous::Other;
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
