#ifndef MDPRUNE_NAMES_H_
#define MDPRUNE_NAMES_H_

#include <cstddef>
#include <string>

namespace mdprune {

// `text` without its leading and trailing characters of codes 0 to 32.
std::string TrimControls(const std::string& text);

// `text` upper-cased byte by byte by the current locale's rules for its
// single-byte character set (not only a to z).
std::string UpperCase(const std::string& text);

// `text` lower-cased byte by byte by the current locale's rules: the form
// in which texts compared without regard to letter case are looked up.
std::string LowerCase(const std::string& text);

// The form in which mdprune handles every object name: trimmed of codes 0
// to 32 at both ends, then upper-cased.
std::string NormaliseName(const std::string& name);

// True when the texts are equal without regard to letter case, under the
// current locale.
bool SameText(const std::string& a, const std::string& b);

// The longest name that the server's catalog holds.
constexpr std::size_t kMaxNameLength = 31;

// True for a name that may be written into a statement as it is: an ASCII
// letter, then ASCII letters, digits, "$" and "_". Any other name could
// change what the statement does.
bool IsPlainIdentifier(const std::string& name);

}  // namespace mdprune

#endif  // MDPRUNE_NAMES_H_
