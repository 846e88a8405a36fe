/*
 * Turns a kind number into a path: the desktop is looked up at each call, the applications folder
 * is a constant.
 */
#include "Agent/Util/Folders.h"

#include "System/File/File.h"

namespace Agent::Util {

std::string GetFolderPath(int kind) {
    namespace File = Vexmoor::File;
    switch (kind) {
        case 4:
        case 5:
            return File::StandardFolderPath(File::StandardFolder::Desktop);
        case 9:
            return "/Applications/";
        default:
            return {};
    }
}

}  // namespace Agent::Util
