#include "TIBBlobStream.h"

#include "EIBError.h"
#include "TIBDatabase.h"
#include "TIBTransaction.h"
#include "client_api.h"

namespace ibx {
namespace {

// Closes the blob on every way out of a read.
class OpenBlob {
 public:
  explicit OpenBlob(isc_blob_handle handle) : handle_(handle) {}
  ~OpenBlob() {
    ISC_STATUS_ARRAY status;
    client::Api().close_blob(status, &handle_);
  }
  OpenBlob(const OpenBlob&) = delete;
  OpenBlob& operator=(const OpenBlob&) = delete;
  isc_blob_handle* get() { return &handle_; }

 private:
  isc_blob_handle handle_;
};

}  // namespace

TIBBlobStream::TIBBlobStream() { client::Api(); }

std::string TIBBlobStream::ReadText(const TIBXSQLVAR& column) {
  TBlobId id = column.AsBlobId();
  if (column.IsNull()) return std::string();
  return ReadText(id);
}

std::string TIBBlobStream::ReadText(const TBlobId& id) {
  if (Database == nullptr || !Database->Connected()) {
    throw EIBError("Database not connected");
  }
  if (Transaction == nullptr || !Transaction->InTransaction()) {
    throw EIBError("Transaction is not active");
  }
  const client::ClientApi& api = client::Api();
  ISC_STATUS_ARRAY status;
  ISC_QUAD quad;
  quad.gds_quad_high = id.high;
  quad.gds_quad_low = id.low;
  isc_blob_handle handle = 0;
  api.open_blob2(status, &Database->handle_, &Transaction->handle_, &handle, &quad,
                 0, nullptr);
  client::Check(status);
  OpenBlob blob(handle);

  std::string text;
  char segment[32768];
  for (;;) {
    unsigned short length = 0;
    ISC_STATUS result =
        api.get_segment(status, blob.get(), &length, sizeof segment, segment);
    // A segment larger than the buffer arrives in parts (isc_segment).
    if (result != 0 && result != isc_segment) {
      if (result == isc_segstr_eof) break;
      client::Check(status);
    }
    text.append(segment, length);
  }
  return text;
}

}  // namespace ibx
