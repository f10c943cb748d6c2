// The guard's lines, given only for a script that is not all ASCII.

#include "recreate/script_charset.h"

#include <algorithm>

namespace mdprune {

std::string CharsetGuard(const std::string& statements) {
  const bool ascii = std::all_of(statements.begin(), statements.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return "";
  // 4 is UTF8's number in the catalog. A conversion error is the one error
  // that plain PSQL raises with a text of its own and no exception object,
  // which the script must not create.
  return "-- The texts below hold letters outside ASCII, in UTF-8 as the catalog holds\n"
         "-- them: run this script with isql -ch UTF8; the block stops it otherwise.\n"
         "SET TERM ^ ;\n"
         "EXECUTE BLOCK AS\n"
         "  DECLARE N INTEGER;\n"
         "BEGIN\n"
         "  IF (EXISTS(SELECT * FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION\n"
         "             AND MON$CHARACTER_SET_ID <> 4)) THEN\n"
         "    N = CAST('run this script with isql -ch UTF8' AS INTEGER);\n"
         "END ^\n"
         "SET TERM ; ^\n";
}

}  // namespace mdprune
