// Internal to vantor_win: lock records shared between processes. A record is
// an empty file in a private per-user folder; opens of it hold advisory
// (open-file-description) locks on single bytes, which vanish with the open,
// even when a process dies. Byte 0 is the gate under which holders check and
// take their bytes.
#pragma once

#include <sys/types.h>

#include <string>

namespace vantor::win::detail {

// Opens (creating if need be) the record and takes its gate; -1 when no record
// can be had.
int OpenRecordWithGate(const std::string& record);
// Opens an existing record without the gate; -1 if there is none.
int OpenExistingRecord(const std::string& record);
void ReleaseRecordGate(int fd);
// Takes a shared lock on a byte (without waiting).
bool HoldRecordByte(int fd, off_t byte);
// Whether another open holds the byte.
bool RecordByteHeldByOthers(int fd, off_t byte);
// Ends an open of the record; removes the record when no other open holds any
// byte below `bytes`.
void CloseRecord(int fd, const std::string& record, off_t bytes);

}  // namespace vantor::win::detail
