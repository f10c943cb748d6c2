#include "usage.h"

namespace selstat {

void WriteUsage(Console& console) {
  // "specifing" is the tool's established wording; scripts may match it.
  console.WriteLine("please retry, specifing an option");
  console.WriteLine("plausible options are:");
  console.WriteLine("");
  console.WriteLine(" -user       default user name");
  console.WriteLine(" -password   default password");
  console.WriteLine(" -c          commit after each index");
  console.WriteLine(" -s          include system defined indices");
  console.WriteLine(" -u          include unique indices");
  console.WriteLine(" -nodbtriggers  do not run the database triggers");
  console.WriteLine(" \"database name\"");
}

}  // namespace selstat
