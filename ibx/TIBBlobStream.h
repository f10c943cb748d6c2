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
  // The same for the blob identifier of a column that was not NULL
  // (TIBXSQLVAR::AsBlobId), delivered earlier in the same transaction: the
  // row need not be current any more. Throws as above.
  std::string ReadText(const TBlobId& id);
};

}  // namespace ibx

#endif  // IBX_TIBBLOBSTREAM_H_
