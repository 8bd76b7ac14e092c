/*
 * Holds the plain parse loop, the gatherer's cut-name rule, the name-only parser and the default
 * registry; each parser and the registry is a static object built on first use.
 */
#include "ftp/listing/ListParsers.h"

bool TListingGatherer::TakeNameRest(const QString& line) {
  if (previous_ == Previous::Other) return false;
  // The entry just added holds only the first part of the name, so it is taken back out and its
  // line skipped; after Broken no item is taken, so further rest lines are only skipped.
  if (previous_ == Previous::Entry) Skip(items_.TakeLast()->SourceLine());
  Skip(line);
  previous_ = Previous::Broken;
  return true;
}

bool TFtpListParser::ParseListing(const QStringList& lines, TFtpSessionListItems& items, QDate today,
                                  QStringList&) const {
  // Every non-empty line becomes an item, whatever ParseLine returns, and `skipped` stays
  // untouched.
  for (const QString& line : lines) {
    if (line.isEmpty()) continue;
    std::unique_ptr<TFtpSessionListItem> item = MakeItem();
    item->SetSourceLine(line);
    ParseLine(*item, QString(), today);
    items.Add(std::move(item));
  }
  return true;
}

namespace {

// Name-only listings: each line is a name and nothing is known about the
// entry beyond it, so size and date are marked unknown.
class TNlstListParser : public TFtpListParser {
 public:
  QString Identifier() const override { return QStringLiteral("NLST"); }
  bool CheckListing(const QStringList&, const QString&, bool detailed) const override {
    return !detailed;
  }
  bool ParseLine(TFtpSessionListItem& item, const QString&, QDate) const override {
    item.SetEntryName(item.SourceLine());
    item.SetSizeKnown(false);
    item.SetModifiedKnown(false);
    return true;
  }
  std::unique_ptr<TFtpSessionListItem> MakeItem() const override {
    return std::make_unique<TFtpSessionListItem>();
  }
};

}  // namespace

const TFtpListParser& NlstListParser() {
  static const TNlstListParser parser;
  return parser;
}

const TFtpListParserRegistry& FtpListParsers() {
  static const TFtpListParserRegistry registry = {&NlstListParser(), &MlsdListParser(),
                                                  &UnixListParser(), &UnitreeListParser()};
  return registry;
}
