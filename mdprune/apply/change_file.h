// PLACEHOLDER until the change file's reader lands.
#ifndef MDPRUNE_APPLY_CHANGE_FILE_H_
#define MDPRUNE_APPLY_CHANGE_FILE_H_
#include <string>
#include <vector>
namespace mdprune {
struct ChangeStatement {
  std::string text;
  int line = 0;
};
std::vector<ChangeStatement> ReadChangeFile(const std::string& path);
}  // namespace mdprune
#endif
