// The xBase table engine: the xb_ calls through which the record-table layer
// and the table companion reach the .DBF tables and their compound .CDX
// indexes.  Each open table occupies a work area (a nonzero number); calls
// act on the current work area, which xb_Select changes.  Failures give a
// false or zero result and leave an error code (tables/xberrors.h) for
// xb_Error().  All calls come from one thread.
//
// Driver names: "XBNTX" (1), "XBFOX" (2), "XBNSX" (3), "XSNTX" (11),
// "XSFOX" (12).  Compound .CDX indexes belong to the FoxPro drivers; tables
// of the other drivers open without indexes.  Open modes: 0 shared
// read-write, 1 read-only, 2 exclusive.
//
// Tags are kept in memory and follow every write at once; the .CDX file is
// written when a tag is built, at xb_Commit on shared tables, at pack and at
// close, always whole through a rename.  Opening a table reads its index
// and compares it with the table: an index that differs is rebuilt, one that
// cannot be read is removed so that its tags can be built again.  Text is
// stored as given, byte for byte (the program passes UTF-8).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qv {

// ---- engine-wide ----
void xb_SetStringType(int type);  // 1: zero-terminated strings (the only kind here)
void xb_ErrorLevel(int level);
void xb_SetDefaultPath(const std::string& path);  // folder for relative table names
std::string xb_Version();
int xb_Error();  // code of the last failure, 0 after a success
// 65010: number of work areas the engine offers; other codes answer 0.
int xb_SysProp(int code, int value);
// Progress of index building and packing, 0..100 (an empty function detaches).
void xb_SetGaugeHook(std::function<void(int percent)> hook);

void xb_SetDeleted(bool on);      // hide records flagged as deleted
void xb_SetExact(bool on);        // seeks and scopes compare whole keys
void xb_SetCentury(bool on);      // four-digit years in xb_GetDateString
void xb_SetDateFormat(int code);  // 0 mm/dd/yy, 1 yy.mm.dd, 2/3 dd/mm/yy, 4 dd.mm.yy, 5/6 dd-mm-yy
void xb_SetLockTimeout(int seconds);  // how long xb_Rlock waits for another user's lock
void xb_SetMemoBlockSize(int size);
void xb_SetSoftSeek(bool on);  // a failed seek stops at the next greater key
void xb_SetFastRead(bool on);

// ---- work areas ----
int xb_Select(int area);  // makes `area` current (0: none); returns the previous one
int xb_Area();            // current work area, 0 when none
int xb_AliasArea(const std::string& alias);  // work area holding `alias`, 0 when free
std::string xb_Alias();

// Opens a table in a new work area and makes it current; 0 on failure.
int xb_Use(const std::string& path, const std::string& alias, int openMode, const std::string& driver);
void xb_Close();  // closes the current work area
void xb_CloseAll();

// ---- creating tables ----
// Starts a table definition; the result is the work area of the definition
// (made current), 0 on failure.
int xb_CreateNew(const std::string& path, const std::string& alias, const std::string& driver, int fieldCount);
bool xb_CreateField(const std::string& name, const std::string& type, int width, int decimals);
// Writes the table and opens it exclusively in the definition's work area.
bool xb_CreateExec();

// ---- layout and records ----
int xb_FieldCount();
std::string xb_FieldName(int n);  // fields count from 1
int xb_FieldNum(const std::string& name);  // 0 when there is none
char xb_FieldType(int n);
int xb_FieldWidth(int n);
int xb_FieldDecimals(int n);
int xb_FieldOffset(int n);  // byte offset in the record buffer
int xb_RecSize();           // record buffer length, deletion flag included

std::string xb_GetString(const std::string& field);      // stored text
std::string xb_GetTrimString(const std::string& field);  // without trailing blanks (numbers: without any blanks)
std::string xb_GetDateString(const std::string& field);  // in the date format and century setting
bool xb_GetLogical(const std::string& field);
std::string xb_GetMemo(const std::string& field);  // memo fields are not offered: always fails
void xb_MemDealloc(std::string* memo);

bool xb_GetRecord(std::string* buffer);
bool xb_PutRecord(const std::string& buffer);
// Text values; numbers as text ("12", "3.5"), dates as YYYYMMDD or blank,
// logicals as T/F/Y/N (also .T./.F.).
bool xb_Replace(const std::string& field, const std::string& value);
bool xb_AppendBlank();
// Appends a whole record buffer in one write, so that a crash leaves either
// no new record or the complete one (never a blank one).
bool xb_AppendRecord(const std::string& buffer);
bool xb_Delete();
bool xb_Recall();
bool xb_Pack();
bool xb_Rlock();
bool xb_Unlock();
bool xb_Commit();

// ---- navigation ----
int xb_RecCount();  // records in the file
int xb_RecNo();     // current record number; RecCount + 1 at end of file
bool xb_Go(int recno);
bool xb_GoTop();
bool xb_GoBottom();
bool xb_Skip(int count);
bool xb_Bof();
bool xb_Eof();
bool xb_Deleted();

// ---- indexes ----
bool xb_IndexOpen(const std::string& file);  // single-tag index files: not offered here
// Builds (or rebuilds) a tag in the table's compound index (`file` empty or
// the table's own .CDX) and makes it the current order.  Option 0 is the
// only kind of tag offered.
bool xb_IndexTag(const std::string& file, const std::string& tag, const std::string& key, int option,
                 int descending, const std::string& condition);
bool xb_CloseIndexes();
int xb_TagCount();
std::string xb_TagName(int order);
int xb_TagArea(const std::string& tag);  // order number of a tag, 0 when there is none
int xb_IndexOrd();                       // 0: record-number order
bool xb_SetOrder(int order);
bool xb_Seek(const std::string& key);
// Limits the current order to keys from `top` to `bottom` (compared on
// their length unless Exact is set); two empty texts clear the scope.
bool xb_SetScope(const std::string& top, const std::string& bottom);
std::string xb_KeyData();           // key of the current record in the current order
std::string xb_IndexKey(int order);  // key expression of an order (0: the current one)

// ---- expressions and filters ----
bool xb_Query(const std::string& expression);  // empty text: no filter
int xb_QueryRecCount();                        // records visible under filter and Deleted
std::string xb_DBFilter();                     // the current filter expression
bool xb_EvalLogical(const std::string& expression);
std::string xb_EvalString(const std::string& expression);
// Type letter of an expression ('C', 'N', 'D', 'L'), 0 when it is not valid.
int xb_EvalTest(const std::string& expression);

}  // namespace qv
