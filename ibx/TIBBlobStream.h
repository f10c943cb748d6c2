#ifndef IBX_TIBBLOBSTREAM_H_
#define IBX_TIBBLOBSTREAM_H_

#include <string>

#include "TComponent.h"
#include "TIBXSQLVAR.h"

namespace ibx {

class TIBDatabase;
class TIBTransaction;

// Reads blobs whole through a connection and a transaction (neither owned).
// Holds no open blob between calls.
class TIBBlobStream : public TComponent {
 public:
  TIBBlobStream();

  TIBDatabase* Database = nullptr;
  TIBTransaction* Transaction = nullptr;

  // The whole content of the blob that `column` holds, as bytes; a NULL
  // column reads as an empty text. Throws EIBError when the database or
  // transaction is missing or inactive, or with the server's message.
  std::string ReadText(const TIBXSQLVAR& column);
};

}  // namespace ibx

#endif  // IBX_TIBBLOBSTREAM_H_
