// What tests reach of the simple title player beyond its interface.
#pragma once

namespace vnt::titles {

// Makes the next feeding step of every title player throw, as a fault inside
// the working thread would.
void ThrowInTitlePlayerForTest(bool on);

}  // namespace vnt::titles
