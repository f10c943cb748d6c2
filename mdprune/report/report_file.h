// A file that a run writes whole at its end (the report, the graph): never
// over a file that is there, never half.

#ifndef MDPRUNE_REPORT_REPORT_FILE_H_
#define MDPRUNE_REPORT_REPORT_FILE_H_

#include <stdexcept>
#include <string>

namespace mdprune {

class ReportFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file of an option (`option` names it in messages, "-report"). Made
// before anything is attached: throws ReportFileError when the path is
// empty, names a file that is there already, or lies in a folder where no
// file can be made; nothing is left on disk then.
class ReportFile {
 public:
  ReportFile(std::string option, std::string path);

  // Writes `text` to a temporary file of the same folder, flushed, and
  // links it under the path, which never replaces a file that appeared
  // there meanwhile. Throws ReportFileError when that fails; the path then
  // holds nothing of it.
  void Write(const std::string& text) const;

  const std::string& Path() const { return path_; }

 private:
  std::string option_;
  std::string path_;
};

// `text` as UTF-8: what is valid UTF-8 stays, and each byte that is not is
// taken as the character of its value (U+0080 to U+00FF, as Latin-1 reads
// it), so that names of a NONE character set keep every byte visible.
std::string AsUtf8(const std::string& text);

}  // namespace mdprune

#endif  // MDPRUNE_REPORT_REPORT_FILE_H_
