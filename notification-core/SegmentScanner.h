// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SegmentScanner: finds every plausible record body in one stream segment file's bytes.
// The file is a 32-byte header, a record area and a 4-byte tail; the scan looks at the
// record area only and costs a bounded amount of work per byte, whatever the bytes are.
//
// How the scan stays linear
// -------------------------
// At every scan position the rules try up to two record bodies of up to 24 fields, and a
// failed try moves the scan on by one byte only. Read literally that is up to 48 field
// decodings, some of them 255-byte UTF-8 checks, per byte of the file: a file of one
// repeated byte such as 0x7A (every position starts a body of 24 long text fields) takes
// minutes. Two facts make it linear:
//
//  * How a field decodes depends only on where it starts. So the fields of a body form a
//    chain through the file (each field's end is the next field's start), and the body
//    that starts at a field is the rest of the body that starts one field earlier.
//    Whether a body is accepted needs only three numbers of the chain from its start:
//    how many fields it counts (at most 24), and at which field the first kept text and
//    the first usable double come. Each position's numbers follow from those of the
//    next field's start, so each is computed once (memoised, filled from the end of a
//    chain backwards) and every later try at that position costs one lookup.
//  * Whether a run of bytes is text without line breaks is answered in constant time by
//    one pass over the file that marks every byte where UTF-8 decoding goes wrong or a
//    line-break character begins (see TextIndex).
//
// Decoding an accepted body and finding where the scan resumes after it walk only bytes
// that the scan then skips, so the whole file costs a bounded amount of work per byte.

#include "notification-core/FieldChain.h"

#include <string_view>

namespace pelmora::biome {

// Where the scan hands each record: a call of `function(context, fields)`. The fields
// are valid only during the call; their texts point into the scanned bytes.
struct RecordCallback {
    void (*function)(void* context, const FieldList& fields);
    void* context;
    void operator()(const FieldList& fields) const { function(context, fields); }
};

// Hands every record of one segment file's whole contents to `sink`, in the order found.
void scanSegment(std::string_view bytes, RecordCallback sink);

// The same for any callable taking a const FieldList&.
template <class Sink> void scanSegment(std::string_view bytes, Sink& sink) {
    scanSegment(bytes, RecordCallback{[](void* context, const FieldList& fields) {
                                          (*static_cast<Sink*>(context))(fields);
                                      },
                                      &sink});
}

} // namespace pelmora::biome
