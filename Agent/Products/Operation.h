// Admission tickets for work on a product. Before a resource starts work (an update, a repair, a
// game start, an uninstall, a settings change...) it asks the product for an operation of that
// kind: the product admits it, lets it join running work of the same kind, or refuses it because
// of running work that it conflicts with. Admitted and joined operations stay listed among the
// product's running kinds until their last reference goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "System/Lock/RefCounted.h"

namespace Agent {

class Product;

enum OperationKind : int32_t {
    kOperationGame = 0,
    kOperationInstall = 1,
    kOperationUpdate = 2,
    kOperationVersion = 3,
    kOperationGameSession = 4,
    kOperationRepair = 5,
    kOperationUninstall = 6,
    kOperationBackfill = 7,
    kOperationMove = 8,
    kOperationModify = 9,
};

enum OperationState : int32_t {
    kOperationAdmitted = 0,
    kOperationRefused = 1,
    kOperationJoined = 2,
};

// The conflicting kind of a ticket that met no running work.
inline constexpr int32_t kNoConflict = 10;

struct OperationTicket {
    int32_t state = kOperationAdmitted;
    int32_t kind = 0;
    int32_t conflictingKind = kNoConflict;
};

// The product flags the admission rule reads.
struct AdmissionFlags {
    bool sideBySidePatching = false;
    bool supportsMultibox = false;
};

// Decides the ticket against the running kinds, walked in order: a join sets state 2 and the
// walk goes on, a refusal sets state 1 and ends it; the conflicting kind is the running kind that
// joined or refused last.
void AdmitOperation(OperationTicket& ticket, const std::vector<int32_t>& runningKinds, AdmissionFlags flags);

// The reply URI of a kind for a product uid ("/update/<uid>"...); kinds that have none answer
// "Invalid request issued for <uid>".
std::string GetOperationUri(int32_t kind, const std::string& uid);

class Operation : public Vexmoor::Lock::RefCounted {
public:
    // An operation without admission (admitted, no conflict), holding one reference to the product.
    // The caller lists the kind among the product's running kinds itself (restored sessions).
    Operation(int32_t kind, Product* product);
    Operation(const OperationTicket& ticket, Product* product);
    // Unless refused, takes the kind off the product's running kinds.
    ~Operation() override;

    int32_t GetState() const { return ticket_.state; }
    int32_t GetKind() const { return ticket_.kind; }
    int32_t GetConflictingKind() const { return ticket_.conflictingKind; }
    Product* GetProduct() const { return product_; }

    std::string GetUri(int32_t kind) const;
    std::string GetResponseUri() const { return GetUri(ticket_.kind); }
    std::string GetConflictUri() const { return GetUri(ticket_.conflictingKind); }
    std::string GetGameUri() const { return GetUri(kOperationGame); }

    // Decides the operation again against the codes (running kinds) by the admission rule, with
    // the product's flags. GetType gives the outcome: 0 none (admitted), 1 blocked, 2 satisfied.
    void Evaluate(const std::vector<int32_t>& codes);
    int32_t GetType() const { return ticket_.state; }

private:
    OperationTicket ticket_;
    Product* product_;
    // Whether the kind is listed with the product, as decided at construction; a later
    // evaluation does not change what the release must take off.
    bool listed_;
};

}  // namespace Agent
