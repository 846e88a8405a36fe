// Repair of damaged header and table ranges. Repair refetches a range through
// streaming storage; until that exists no range can be refetched, so every
// repair reports failure and the caller treats the range as damaged.
#pragma once

#include <cstdint>

namespace Vexmoor::Pakvane {
struct ArchiveRecord;
struct FileObject;
}  // namespace Vexmoor::Pakvane

namespace Vexmoor::Pakvane::Detail {

// A 208-byte header whose digest does not match: true when it was refetched
// and now verifies into `buffer`.
bool HandlePKVHeaderV3Error(FileObject* hostFile, void* buffer, int64_t position, uint32_t size);
// No header where one must be: true when the range was refetched.
bool HandlePKVHeaderError(FileObject* hostFile, int64_t position, uint32_t size);
// A table range whose digest does not match: true when it was refetched into
// `buffer` and now verifies.
bool HandleLoadAndVerify(ArchiveRecord* archive, void* buffer, int64_t position, uint32_t length,
                         const uint8_t expected[16]);

}  // namespace Vexmoor::Pakvane::Detail
