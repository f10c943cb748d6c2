#ifndef IBX_UTF8_FILE_NAMES_H_
#define IBX_UTF8_FILE_NAMES_H_

#include <locale.h>

namespace ibx {

// Internal to the component layer: the character set in which an attach
// gives the client library its file name.
//
// The client library converts a file name between UTF-8 and the character
// set of the locale ("the system's"), which it reads once, at its first
// conversion in the process, and keeps. Under the C or POSIX locale that is
// ASCII, and a name with bytes outside ASCII fails ("Cannot transliterate
// character between character sets"), although the file system holds bytes
// and the name's bytes are, by far the most often, UTF-8. While an object of
// this class lives, the calling thread's character type is UTF-8 (C.UTF-8)
// when the locale's is ASCII, so that the library takes UTF-8 as the
// system's and names pass unchanged; other locales are left as they are.
// If C.UTF-8 is not available nothing changes. Never throws.
class Utf8FileNames {
 public:
  Utf8FileNames();
  ~Utf8FileNames();
  Utf8FileNames(const Utf8FileNames&) = delete;
  Utf8FileNames& operator=(const Utf8FileNames&) = delete;

  // Whether the thread's character type is UTF-8 now: a file name given
  // as it is is then in UTF-8, and the attach says so
  // (isc_dpb_utf8_filename).
  bool NamesAreUtf8() const;

 private:
  locale_t utf8_ = nullptr;     // owned; null when nothing was switched
  locale_t previous_ = nullptr;  // the thread's locale before, given back
};

}  // namespace ibx

#endif  // IBX_UTF8_FILE_NAMES_H_
