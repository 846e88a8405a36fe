// The patch-script driver: from the patch archives of a run to "InstallerFileList.xml".
#include "Agent/ProductSpecific/PatchOptions.h"
#include "Agent/ProductSpecific/PatchScript.h"

InstallerStatus PatcherSpecific::Execute(PKVArchive* installerData) {
    return BaseProductSpecific::Execute(installerData);
}

const std::vector<DataArchiveRow>& PatcherSpecific::GetDataArchiveTable(const std::string&, int32_t, int32_t) {
    static const std::vector<DataArchiveRow> none;
    return none;
}

const PatchArchiveRow* PatcherSpecific::GetPatchArchiveTable(int32_t) { return nullptr; }

int32_t PatcherSpecific::GetPatchArchiveTableSize(int32_t) { return 0; }
