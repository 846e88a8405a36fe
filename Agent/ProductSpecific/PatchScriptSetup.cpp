// The sections of a patch script that come from no single list file: header,
// migration setup, the signed patch archives, patch notes, delete markers and end.
#include "Agent/AgentInstaller/Source/LineWriter.h"
#include "Agent/ProductSpecific/PatchOptions.h"
#include "Agent/ProductSpecific/PatchScript.h"

InstallerStatus PatcherSpecific::WriteScriptEnd(LineWriter& writer, int32_t openArchives) {
    InstallerStatus status;
    for (int32_t i = 0; i < openArchives; ++i) status.MergeIfWorse(writer.WriteLine("  </archive>"));
    status.MergeIfWorse(writer.WriteLine(""));
    status.MergeIfWorse(writer.WriteLine("</install>"));
    status.MergeIfWorse(writer.Close());
    return status;
}
