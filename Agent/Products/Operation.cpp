/*
 * Decides whether requested work may start beside the work already running on a product, and ties
 * the decision to a reference-counted ticket. AdmitOperation walks the running kinds and has Judge
 * rule on one pair at a time; the outcome stays in the ticket, from which an Operation answers its
 * state and reply URIs. Nothing here adds a kind to the product's running list: the code that
 * creates the Operation must do that, and the destructor takes the kind off again.
 */
#include "Agent/Products/Operation.h"

#include "Agent/Products/Product.h"

namespace Agent {

namespace {

enum Verdict { kPass, kJoin, kRefuse };

// The table is not symmetric, so the argument order matters: a settings change passes a running
// game session, but a running settings change refuses a new session.
Verdict Judge(int32_t running, int32_t requested, AdmissionFlags flags) {
    switch (running) {
        case kOperationGame:
            return requested == kOperationInstall ? kRefuse : kPass;
        case kOperationInstall:
        case kOperationUpdate:
            return requested == kOperationUpdate ? kJoin : kRefuse;
        case kOperationVersion:
            if (requested == kOperationGameSession || requested == kOperationBackfill) return kPass;
            return requested == kOperationVersion ? kJoin : kRefuse;
        case kOperationGameSession:
            if (requested == kOperationVersion || requested == kOperationBackfill ||
                requested == kOperationModify)
                return kPass;
            if (requested == kOperationUpdate) return flags.sideBySidePatching ? kPass : kRefuse;
            if (requested == kOperationGameSession) return flags.supportsMultibox ? kPass : kRefuse;
            return kRefuse;
        case kOperationRepair:
            return requested == kOperationRepair ? kJoin : kRefuse;
        case kOperationUninstall:
            return requested == kOperationUninstall ? kJoin : kRefuse;
        case kOperationBackfill:
            if (requested == kOperationVersion || requested == kOperationGameSession) return kPass;
            return requested == kOperationBackfill ? kJoin : kRefuse;
        default:
            // A move or a settings change owns the product while it runs.
            return kRefuse;
    }
}

}  // namespace

void AdmitOperation(OperationTicket& ticket, const std::vector<int32_t>& runningKinds, AdmissionFlags flags) {
    ticket.state = kOperationAdmitted;
    for (const int32_t running : runningKinds) {
        const Verdict verdict = Judge(running, ticket.kind, flags);
        if (verdict == kPass) continue;
        // Skipped on a pass, so a ticket that met only passes keeps kNoConflict. A repair asked
        // against {0, 5, 2} joins at 5, is then refused at 2, and reports 2.
        ticket.conflictingKind = running;
        if (verdict == kRefuse) {
            ticket.state = kOperationRefused;
            return;
        }
        ticket.state = kOperationJoined;
    }
}

std::string GetOperationUri(int32_t kind, const std::string& uid) {
    const char* prefix = nullptr;
    switch (kind) {
        case kOperationGame:
            prefix = "/game/";
            break;
        case kOperationInstall:
            prefix = "/install/";
            break;
        case kOperationUpdate:
            prefix = "/update/";
            break;
        case kOperationVersion:
            prefix = "/version/";
            break;
        case kOperationGameSession:
            prefix = "/gamesession/";
            break;
        case kOperationRepair:
            prefix = "/repair/";
            break;
        case kOperationUninstall:
            prefix = "/uninstall/";
            break;
        case kOperationBackfill:
            prefix = "/backfill/";
            break;
        case kOperationMove:
            prefix = "/install/";
            break;
        // kOperationModify ends here, and so does kNoConflict, which GetConflictUri hands over for
        // a ticket that met no conflict.
        default:
            return "Invalid request issued for " + uid;
    }
    return prefix + uid;
}

Operation::Operation(int32_t kind, Product* product) : product_(product), listed_(true) {
    ticket_.kind = kind;
    if (product_ != nullptr) product_->AddRef();
}

// A refused ticket was never put on the running list, so listed_ is false for it; otherwise its
// release would take off an entry that belongs to another operation of the same kind.
Operation::Operation(const OperationTicket& ticket, Product* product)
    : ticket_(ticket), product_(product), listed_(ticket.state != kOperationRefused) {
    if (product_ != nullptr) product_->AddRef();
}

Operation::~Operation() {
    if (product_ == nullptr) return;
    // Must come before Release, which may drop the last reference and destroy the product.
    if (listed_) product_->RemoveActiveOperation(ticket_.kind);
    product_->Release();
}

void Operation::Evaluate(const std::vector<int32_t>& codes) {
    AdmitOperation(ticket_, codes, product_ != nullptr ? product_->GetAdmissionFlags() : AdmissionFlags());
}

std::string Operation::GetUri(int32_t kind) const {
    return GetOperationUri(kind, product_ != nullptr ? product_->GetUid() : std::string());
}

}  // namespace Agent
