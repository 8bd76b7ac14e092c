#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <memory>
#include <vector>

enum TFtpEntryType {
  etDirectory = 0,
  etFile = 1,
  etSymbolicLink = 2,
  etSymbolicLinkDir = 3,
  etBlockDevice = 4,
  etCharDevice = 5,
  etFifo = 6,
  etSocket = 7,
};

// One entry of a parsed folder listing. The modification time is kept as the
// plain local date and time the server showed; parsing a large listing then
// never pays for a time-zone lookup.
class TFtpSessionListItem {
 public:
  virtual ~TFtpSessionListItem() = default;

  QString SourceLine() const { return sourceLine_; }
  void SetSourceLine(const QString& line) { sourceLine_ = line; }
  qint64 ByteSize() const { return byteSize_; }
  void SetByteSize(qint64 size) { byteSize_ = size; }
  bool SizeKnown() const { return sizeKnown_; }
  void SetSizeKnown(bool known) { sizeKnown_ = known; }
  QDateTime ModifiedTime() const { return QDateTime(modifiedDate_, modifiedTime_); }
  void SetModifiedTime(QDate date, QTime time) {
    modifiedDate_ = date;
    modifiedTime_ = time;
  }
  bool ModifiedKnown() const { return modifiedKnown_; }
  void SetModifiedKnown(bool known) { modifiedKnown_ = known; }
  QString EntryName() const { return entryName_; }
  void SetEntryName(const QString& name) { entryName_ = name; }
  TFtpEntryType EntryType() const { return entryType_; }
  void SetEntryType(TFtpEntryType type) { entryType_ = type; }

 private:
  QString sourceLine_;
  qint64 byteSize_ = 0;
  bool sizeKnown_ = true;
  QDate modifiedDate_;
  QTime modifiedTime_;
  bool modifiedKnown_ = true;
  QString entryName_;
  TFtpEntryType entryType_ = etFile;
};

class TOwnerFTPListItem : public TFtpSessionListItem {
 public:
  QString Owner() const { return owner_; }
  void SetOwner(const QString& owner) { owner_ = owner; }
  QString Group() const { return group_; }
  void SetGroup(const QString& group) { group_ = group; }

 private:
  QString owner_;
  QString group_;
};

// The rights are slices of the permission field ("rwx" each).
class TUnixPermFTPListItem : public TOwnerFTPListItem {
 public:
  QString PermissionText() const { return permissionText_.left(10); }
  QString UserRights() const { return permissionText_.mid(1, 3); }
  QString GroupRights() const { return permissionText_.mid(4, 3); }
  QString OtherRights() const { return permissionText_.mid(7, 3); }
  void SetPermissionField(const QString& field) { permissionText_ = field; }

 private:
  QString permissionText_;
};

class TUnixBaseFTPListItem : public TUnixPermFTPListItem {
 public:
  qint64 LinkCount() const { return linkCount_; }
  void SetLinkCount(qint64 count) { linkCount_ = count; }
  qint64 Inode() const { return inode_; }
  void SetInode(qint64 inode) { inode_ = inode; }
  qint64 Blocks() const { return blocks_; }
  void SetBlocks(qint64 blocks) { blocks_ = blocks; }

 private:
  qint64 linkCount_ = 0;
  qint64 inode_ = 0;
  qint64 blocks_ = 0;
};

class TUnixFTPListItem : public TUnixBaseFTPListItem {
 public:
  QString LinkTarget() const { return linkTarget_; }
  void SetLinkTarget(const QString& target) { linkTarget_ = target; }

 private:
  QString linkTarget_;
};

// Dates taken from MLSD facts, which are UTC; the plain accessors give local
// time, the Gmt ones the value as sent. Invalid when the fact was missing.
class TCreationDateFTPListItem : public TFtpSessionListItem {
 public:
  QDateTime CreationDate() const { return creationDateGmt_.toLocalTime(); }
  QDateTime CreationDateGmt() const { return creationDateGmt_; }
  void SetCreationDateGmt(const QDateTime& date) { creationDateGmt_ = date; }

 private:
  QDateTime creationDateGmt_;
};

class TMLSTFTPListItem : public TCreationDateFTPListItem {
 public:
  QDateTime ModifiedTimeGmt() const { return modifiedTimeGmt_; }
  void SetModifiedTimeGmt(const QDateTime& date) { modifiedTimeGmt_ = date; }
  QDateTime LastAccessDate() const { return lastAccessDateGmt_.toLocalTime(); }
  QDateTime LastAccessDateGmt() const { return lastAccessDateGmt_; }
  void SetLastAccessDateGmt(const QDateTime& date) { lastAccessDateGmt_ = date; }
  QString PermissionText() const { return permissionText_; }
  void SetPermissionText(const QString& text) { permissionText_ = text; }
  QString UniqueID() const { return uniqueID_; }
  void SetUniqueID(const QString& id) { uniqueID_ = id; }
  quint32 WinAttributes() const { return winAttributes_; }
  void SetWinAttributes(quint32 bits) { winAttributes_ = bits; }

 private:
  QDateTime modifiedTimeGmt_;
  QDateTime lastAccessDateGmt_;
  QString permissionText_;
  QString uniqueID_;
  quint32 winAttributes_ = 0;
};

// The items of one listing, by index from 0.
class TFtpSessionListItems {
 public:
  virtual ~TFtpSessionListItems() = default;

  int Count() const { return static_cast<int>(items_.size()); }
  // Raises EListError for an index outside 0 .. Count() - 1.
  TFtpSessionListItem& Items(int index) const;
  TFtpSessionListItem& operator[](int index) const { return Items(index); }
  void Add(std::unique_ptr<TFtpSessionListItem> item) { items_.push_back(std::move(item)); }
  // Takes the last item back out (none when the collection is empty).
  std::unique_ptr<TFtpSessionListItem> TakeLast();
  void Clear() { items_.clear(); }
  void Reserve(int count) { items_.reserve(count); }

 private:
  std::vector<std::unique_ptr<TFtpSessionListItem>> items_;
};
