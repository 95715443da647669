// Error codes of the table engine.  Calls return 0 (or a false/zero result)
// on failure and leave the code for xb_Error(); the layer above reports its
// own codes (kErrOpenFailed when a table cannot be opened, kErrVersion when
// the engine is too old).
#pragma once

namespace qv::xb {

enum : int {
  kOk = 0,
  kErrVersion = 99,         // engine version check failed at the start of the layer
  kErrOpenFailed = 11011,   // a table could not be opened

  kErrNoFile = 2001,        // file missing or cannot be opened
  kErrIo = 2002,            // read or write failed
  kErrLocked = 2003,        // another user holds the file or record
  kErrReadOnly = 2004,      // write to a table opened read-only
  kErrExists = 2005,        // file to create exists already
  kErrBadHeader = 2010,     // not a table: header, descriptors or sizes are wrong
  kErrBadIndex = 2011,      // index file damaged
  kErrBadField = 2020,      // field name, type, width or decimals not allowed
  kErrNoField = 2021,       // no field of that name or number
  kErrBadValue = 2022,      // value does not fit the field
  kErrBadExpr = 2030,       // expression not understood
  kErrExprType = 2031,      // expression of the wrong type for its use
  kErrNoArea = 2040,        // no table in the current work area
  kErrNoRecord = 2041,      // no current record (at end of file)
  kErrNoTag = 2042,         // no such tag or order
  kErrBadArg = 2043,        // argument out of range
  kErrAliasInUse = 2044,    // alias taken by another work area
  kErrTooManyAreas = 2045,  // every work area is in use
  kErrUnsupported = 2050,   // a feature this engine does not offer (memo, other index kinds)
};

}  // namespace qv::xb
