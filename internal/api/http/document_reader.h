// Reading a request body straight into its document, field by field as the parser goes.
#pragma once

#include <cstddef>
#include <string_view>

#include "components/base/error.h"
#include "internal/api/http/document_place.h"
#include "internal/api/http/errors.h"

namespace api_http {

// kMaxJSONDepth bounds the nesting of arrays and objects in a body. The documents need a
// handful of levels; the bound keeps hostile bodies from costing more than their size.
inline constexpr size_t kMaxJSONDepth = 1000;

// kMaxListEntries bounds the list entries of one document, all lists together; far above
// what a sender puts in one document. Each entry is kept, so the bound keeps a body of tiny
// entries from costing many times its size.
inline constexpr size_t kMaxListEntries = 10000;

// kMaxTokenBytes bounds one text or number of a body, counted as the parser gets it: an
// ill-formed UTF-8 byte as the three bytes of U+FFFD. The reader holds a token twice while it
// reads it, so a single long text would cost several times its size; the bound is far above any
// text a document carries (a measurement set's Base64 bytes among them).
inline constexpr size_t kMaxTokenBytes = 1024 * 1024;

// ReadDocument reads the first JSON value of the text (whatever follows it is not read) into
// out, an empty value of the place's type. A member whose key matches no field of its object
// (exactly or by EqualFold) is skipped; of several keys that match one field, the value of the
// exact key counts, else that of the key that sorts first by its bytes, and of one key given
// twice the last: a value that counts replaces what an earlier spelling put there, and the
// others are skipped. Ill-formed UTF-8 in the text reads as U+FFFD. Errors (with the ErrDecode
// identity): an empty or truncated value, invalid JSON, nesting deeper than kMaxJSONDepth, more
// than kMaxListEntries list entries, a text or number longer than kMaxTokenBytes anywhere in
// the value (what follows it does not count), and a number beyond the range of a double where
// a value counts (elsewhere it is skipped, however large); else the first value of a wrong type
// in the order of the fields (depth first), not of the text. On an error out holds part of the
// document. Thread-safe.
base::Error ReadDocument(std::string_view text, const Place& place, void* out);

}  // namespace api_http
