#include "utf8_file_names.h"

#include <langinfo.h>

#include <cstring>

namespace ibx {
namespace {

bool CodesetIs(const char* name) {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, name) == 0;
}

}  // namespace

Utf8FileNames::Utf8FileNames() {
  // glibc's name for the C and POSIX locales' ASCII.
  if (!CodesetIs("ANSI_X3.4-1968")) return;
  // The thread's other categories (messages, numbers) stay as they are.
  locale_t base = duplocale(uselocale(static_cast<locale_t>(0)));
  if (base == static_cast<locale_t>(0)) return;
  utf8_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", base);
  if (utf8_ == static_cast<locale_t>(0)) {
    freelocale(base);
    return;
  }
  previous_ = uselocale(utf8_);
}

Utf8FileNames::~Utf8FileNames() {
  if (utf8_ == static_cast<locale_t>(0)) return;
  uselocale(previous_);
  freelocale(utf8_);
}

bool Utf8FileNames::NamesAreUtf8() const { return CodesetIs("UTF-8"); }

}  // namespace ibx
