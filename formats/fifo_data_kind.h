// The kind of every block given to a board playback FIFO (the kind argument
// of the FIFO's AddData). The same numbers are the low 27 bits of a record's
// tag in a board JPEG frame: kinds 0, 1, 7 and 10 occur there.
#pragma once

#include <cstdint>

enum FifoDataKind : std::int32_t {
  VntKindField = 0,             // uncompressed 4:2:2 field, W*H bytes
  VntKindJpegField = 1,         // colour JPEG field (a board JPEG colour record)
  VntKindKeyField = 2,          // key (alpha) field, W*H/2 bytes
  VntKindEndOfFrame = 4,        // size 0
  VntKindFiller = 5,            // bytes to skip
  VntKindCompactKey = 7,        // frame records only: the drawer expands it to kind 2
  VntKindFieldBankA = 8,        // uncompressed field for bank A
  VntKindRleAlpha = 10,         // run-length alpha field (its record less the first 1024 bytes)
  VntKindEmptyFrame = 11,       // the word 1, one per empty frame
  VntKindPackedBankA = 12,      // packed YCrCb-with-alpha field for bank A
  VntKindPacked = 13,           // the same, not for bank A
  VntKindAlphaLut = 14,         // alpha look-up table of 256 bytes
  VntKindSlidePage = 15,        // slide-show page data (packed units, page rule)
  VntKindTitleLines = 16,       // title region line list of 8-byte entries
};
