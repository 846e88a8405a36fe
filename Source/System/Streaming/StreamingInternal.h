// Settings the streamed-file hooks read.
#pragma once

namespace Vexmoor::Streaming {
bool GetFlushOnClose();
bool WrittenDataCountsAsPresent();
}  // namespace Vexmoor::Streaming
