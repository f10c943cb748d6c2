// The set of index names that the scans look up every word of a source in:
// most words that are no member are refused without a hash. Names only.

#ifndef MDPRUNE_SCANS_NAME_SET_H_
#define MDPRUNE_SCANS_NAME_SET_H_

#include <bitset>
#include <cstddef>
#include <string>
#include <unordered_set>

namespace mdprune {

// A set of names that most names which are not in it are told apart from
// without a hash: the scans look up every word of code of every source in
// the set of index names, and nearly none is one. Each name leaves a mark
// made of its length and its first and last bytes; a name whose mark no
// member left is refused at once.
class NameSet {
 public:
  void Insert(const std::string& name);
  // True when `name` is a member, byte for byte.
  bool Contains(const std::string& name) const;

 private:
  static std::size_t Mark(const std::string& name);

  std::bitset<4096> marks_;
  std::unordered_set<std::string> names_;
};

}  // namespace mdprune

#endif  // MDPRUNE_SCANS_NAME_SET_H_
