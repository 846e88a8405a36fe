// Settings the streamed-file hooks read.
#pragma once

namespace Vexmoor::Streaming {
bool IsFlushOnClose();
bool WrittenDataCountsAsPresent();
}  // namespace Vexmoor::Streaming
