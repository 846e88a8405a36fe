#include "Agent/Updating/ProductUpdaters.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "Agent/Products/GameResource.h"
#include "Agent/Products/Operation.h"
#include "Agent/Products/Product.h"
#include "Agent/Tasks/AsyncTask.h"

namespace Agent {

namespace {

struct UpdaterTable {
    std::mutex mutex;
    std::map<std::string, ProductUpdaterFactory> makers;
};

UpdaterTable& Table() {
    static UpdaterTable table;
    return table;
}

std::string Lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

}  // namespace

void RegisterProductUpdater(const std::string& updateMethod, ProductUpdaterFactory factory) {
    std::lock_guard<std::mutex> lock(Table().mutex);
    Table().makers[Lowered(updateMethod)] = std::move(factory);
}

IAsyncHandler* CreateProductUpdater(Product& product, Operation& operation) {
    ProductUpdaterFactory maker;
    {
        std::lock_guard<std::mutex> lock(Table().mutex);
        const auto found = Table().makers.find(Lowered(product.GetUpdateMethod()));
        if (found == Table().makers.end()) return nullptr;
        maker = found->second;
    }
    // The maker runs outside the table's lock: it may be slow, or register another method.
    return maker ? maker(product, operation) : nullptr;
}

IAsyncHandler* ResumeProductUpdater(const std::string& uid) {
    ProductRef product = GetProductByUid(uid);
    if (!product) return nullptr;
    Vexmoor::Jobs::RefPtr<Operation> operation = product->RequestOperation(kOperationUpdate);
    if (!operation || operation->GetState() != kOperationAdmitted) return nullptr;
    return CreateProductUpdater(*product, *operation);
}

}  // namespace Agent
