#include "Core/Basics/Util/CStdioFile.h"

uint32_t CStdioFile::Flush() {
    return fflush(file_) == 0 ? 0 : e_fileIOError;
}

int64_t CStdioFile::GetSize() {
    if (file_ == nullptr) return e_fileInvalidHandle;
    const off_t position = ftello(file_);
    if (position < 0) return e_fileIOError;
    if (fseeko(file_, 0, SEEK_END) != 0) return -1;
    const off_t size = ftello(file_);
    if (fseeko(file_, position, SEEK_SET) != 0) return -1;
    return size;
}
