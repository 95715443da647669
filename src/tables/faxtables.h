// The program's three tables: the outgoing fax log QVOUT.DBF, the received
// fax log QVREC.DBF and the phone book QVPB.DBF, each with a compound index
// of the same base name in the data home.  Their fields, display labels,
// tags and filters, and the open-or-create steps the main window and the
// phone book windows use.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tables/xbcompanion.h"
#include "tables/xbtable.h"

namespace qv {

struct TFieldDef {
  const char* name;
  const char* type;
  int width;
  int decimals;
  const char* label;  // grid title; nullptr: hidden
  int displayWidth;   // 0: the field's width
};

struct TTagDef {
  const char* name;
  const char* key;
  bool descending;
  const char* condition;
};

struct TTableDef {
  const char* fileName;   // "QVOUT.DBF"
  const char* indexName;  // "QVOUT.CDX"
  std::vector<TFieldDef> fields;
  std::vector<TTagDef> tags;
  std::vector<const char*> gridOrder;  // field order of the table object (grids); empty: as stored
};

const TTableDef& OutgoingLogDef();
const TTableDef& ReceivedLogDef();
const TTableDef& PhoneBookDef();

// The archive filter at start and after "Show Archived Faxes" is turned off.
inline constexpr const char* kArchiveFilter = ".not. archived";
inline constexpr const char* kNotDeletedFilter = ".not. deleted()";

// Creates the table in `folder` with its fields (driver 2); true only when
// the file exists afterwards.
bool CreateTable(TXbCompanion& link, const std::string& folder, const TTableDef& def);
// Builds every tag of the table in the order of the def.
bool CreateTags(TXbCompanion& link, const TTableDef& def);

bool CreateOutgoingLog(TXbCompanion& link);
bool CreateReceivedLog(TXbCompanion& link);
bool CreatePhoneBook(TXbCompanion& link);

// Calculated display fields of the two logs: "calcFaxFile" is "(Cover
// only)" when FAXDOC is empty, else the path of FAXDOC in SEND/;
// "calcFaxfile" is the path of FAXFILE in Receive/.  The open functions
// below install these handlers unless the table has its own.
void FaxTableCalcFields(TXbTable& table);
void RecTableCalcFields(TXbTable& table);

// Open or create a table in the data home: create the table when missing,
// open it, build the tags when the index file is missing, then select the
// order and filter of the table (outgoing: first record and the archive
// filter; received: ".not. deleted()"; phone book: NAME order and
// ".not. deleted()").  The table object gets its display labels.
bool OpenOutgoingLog(TXbTable& table, TXbCompanion& link, const std::string& archiveFilter = kArchiveFilter);
bool OpenReceivedLog(TXbTable& table, TXbCompanion& link);
bool OpenPhoneBook(TXbTable& table, TXbCompanion& link, bool exclusive);

// Rebuild of one open table: remember the order, close and delete the index
// file, pack, build every tag again and select the remembered order (the
// phone book: its NAME order).  `gauge` gets the progress of packing and
// indexing (0..100, reset to 0 before each); `stage` hears 1 before the
// pack and 2 before the tags are built.
bool RebuildTableIndex(TXbTable& table, TXbCompanion& link, const TTableDef& def,
                       const std::function<void(int percent)>& gauge,
                       const std::function<void(int stage)>& stage = {});

}  // namespace qv
