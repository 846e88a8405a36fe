/*
 * Supplies the default answers of the root error handler, all of them false, so damage reported to
 * it stays unrepaired. The slots that receive a file go through Disabled, which records the
 * refusal; the two without one decline silently.
 */
#include "Packages/Pakvane/PkvErrorHandler.h"

#include "Packages/Pakvane/Detail/CoreSeam.h"

namespace Vexmoor::Pakvane {

// The constant false lets a slot log and decline in a single return statement. The slot text is
// passed by hand, so a renamed method needs its string changed too.
bool PkvErrorHandler::Disabled(const char* slot, const FileObject* file) {
    std::string name = DescribeFileObject(file);
    // The description is held in the local name, so the pointer from c_str() stays valid during
    // the call.
    Detail::AddErrorInfoF(SFILE_ERROR_FILE_IO_ERROR, kArchiveErrorLevel,
                          "'%s' error handler disabled for '%s'.", slot, name.c_str());
    return false;
}

bool PkvErrorHandler::HandleInitSectorTableError(FileObject* file, void*, int64_t, uint32_t) {
    return Disabled("HandleInitSectorTableError", file);
}

bool PkvErrorHandler::HandleReadChecksumError(FileObject* file) {
    return Disabled("HandleReadChecksumError", file);
}

bool PkvErrorHandler::HandleSectorTransformError(uint32_t) {
    return false;
}

bool PkvErrorHandler::HandleReadPKVFileError(FileObject* file, void*, int64_t, uint32_t*) {
    return Disabled("HandleReadPKVFileError", file);
}

bool PkvErrorHandler::HandleWriteFileError(FileObject* file, const void*, int64_t) {
    return Disabled("HandleWriteFileError", file);
}

bool PkvErrorHandler::HandleMD5BlockError(FileObject* file, void*, int64_t, uint32_t, uint32_t, uint32_t,
                                          uint8_t*) {
    return Disabled("HandleMD5BlockError", file);
}

bool PkvErrorHandler::HandleNonStreamableFileError(FileObject* file, void*, int64_t, uint32_t) {
    return Disabled("HandleNonStreamableFileError", file);
}

bool PkvErrorHandler::GetBadSectors(std::vector<uint32_t>*) {
    return false;
}

}  // namespace Vexmoor::Pakvane
