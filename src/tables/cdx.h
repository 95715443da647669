// Compound index files (.CDX) in the FoxPro compact layout: a tag directory
// (itself a small index whose keys are the tag names and whose record numbers
// are the offsets of the tag headers), then per tag a 1024-byte header with
// key length, options, direction and the key and FOR expressions, and a
// B-tree of 512-byte pages: interior pages with full keys and child
// pointers, leaf pages with keys compressed by shared prefix and trailing
// fill.  Keys are stored in ascending order; a descending tag only carries
// the direction flag and is walked backwards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tables/keyset.h"

namespace qv::xb {

// Index entries are kept as the key bytes followed by the record number in
// four big-endian bytes, so that plain byte order sorts by key, then record.
std::string Composite(const std::string& key, uint32_t recno);
uint32_t CompositeRecno(std::string_view composite);

struct CdxTagDef {
  std::string name;  // upper case, at most 10 characters
  std::string keyExpr;
  std::string forExpr;  // empty: every record
  bool descending = false;
  int keyLength = 0;
  char fill = ' ';  // trailing byte dropped by compression: blank for text keys, NUL for binary
};

struct CdxTagData {
  CdxTagDef def;
  const KeySet* entries = nullptr;  // writing
  std::vector<std::string> read;                   // reading, in stored order
};

// The whole file image for the tags, in the order given (which is the order
// their headers take in the file and so their order numbers).
std::string BuildCdx(const std::vector<CdxTagData>& tags);

// Reads every tag with its entries.  `fillFor` gives the trailing fill byte
// for a key expression.  Returns 0 or kErrBadIndex; never reads outside
// `bytes` and never loops on a damaged page chain.
int ReadCdx(std::string_view bytes, const std::function<char(const std::string&)>& fillFor,
            std::vector<CdxTagData>* tags);

// Writes `image` to `path` through a temporary file and a rename, so that the
// file is always either the old or the new index.
int WriteFileAtomically(const std::string& path, const std::string& image);

}  // namespace qv::xb
