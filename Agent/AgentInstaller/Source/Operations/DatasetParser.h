// The dataset part of the install-script reader: the names of the open
// "dataset" elements and whether the product includes them all. Its actions
// are the "dataset" entries of the element table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

class DatasetParser {
public:
    virtual ~DatasetParser() = default;

    InstallerStatus PushDataset(const char** attributes);
    InstallerStatus PopDataset(const char** attributes);

    // False while an open dataset is one the product leaves out.
    bool IsDatasetActive() const { return datasetActive_; }

protected:
    // The document line being read, for the messages.
    virtual uint32_t ReadingLine() const = 0;

private:
    void RecomputeDatasetActive();

    bool datasetActive_ = true;
    std::vector<std::string> datasets_;
    std::vector<bool> datasetPushed_;  // per open "dataset" element: whether it named one
};
