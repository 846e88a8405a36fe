#include "Agent/AgentInstaller/Source/Operations/DatasetParser.h"

#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Script/AttributeParser.h"

using InstallerUtil::FormatLocalized;

namespace {

struct DatasetAttributes {
    bool named = false;
    std::string name;
    InstallerStatus SetName(const char* value) {
        named = true;
        name = value;
        return {};
    }
    static const AttributeParser<DatasetAttributes>& Table() {
        static const AttributeParser<DatasetAttributes> table{{"name", &DatasetAttributes::SetName}};
        return table;
    }
};

}  // namespace

void DatasetParser::RecomputeDatasetActive() {
    if (datasets_.empty()) {
        datasetActive_ = true;
        return;
    }
    BaseProductSpecific* product = GetProductSpecifics();
    datasetActive_ = product ? product->IsComponentIncluded(datasets_) : true;
}

InstallerStatus DatasetParser::PushDataset(const char** attributes) {
    DatasetAttributes parsed;
    InstallerStatus status = DatasetAttributes::Table().ParseAll(parsed, attributes);
    datasetPushed_.push_back(parsed.named);
    if (parsed.named) datasets_.push_back(parsed.name);
    if (status.Severity() <= kSeverityWarning) RecomputeDatasetActive();
    return status;
}

InstallerStatus DatasetParser::PopDataset(const char**) {
    const bool pushed = !datasetPushed_.empty() && datasetPushed_.back();
    if (!datasetPushed_.empty()) datasetPushed_.pop_back();
    if (!pushed)
        return InstallerStatus::Error(
            FormatLocalized("A dataset tag ending on line %u has no name to close. {ContactTechSupport} "
                            "(FileListParser::PopDataset)",
                            ReadingLine()));
    datasets_.pop_back();
    RecomputeDatasetActive();
    return {};
}
