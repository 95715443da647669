// Output files that appear whole or not at all.  A writer works on a
// temporary file beside the target and only a finished file replaces the
// target, so a conversion, unpack, join, settings save or copy that fails
// leaves whatever file of that name existed before as it was.
#pragma once

#include <string>

namespace qv {

class TOutputFile {
 public:
  TOutputFile() = default;
  // Removes the temporary file unless it was committed.
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  // Creates an empty temporary file in the target's folder.  A target that
  // is a symbolic link is written through: the link stays and the file it
  // points to is replaced.  A target that exists passes its permissions on.
  // 0, -ecFileNotFound for an empty name, or the file system's error.
  int Create(const std::string& target);
  // The temporary file to write.
  const std::string& Path() const { return temp_; }
  // Moves the temporary file onto the target.  0 or the file system's error
  // (the temporary file is removed then).
  int Commit();
  // Removes the temporary file.
  void Discard();

 private:
  std::string target_;
  std::string temp_;
};

}  // namespace qv
