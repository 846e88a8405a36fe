/*
 * Turns a product kind into a newly built rules object that the caller owns. Kinds with one class
 * of their own are constructed on the spot, while the main game, its patcher and the role-playing
 * game go through their own makers. RegisterProductSpecifics hands this function to the installer,
 * so it must run before an installation needs rules.
 */
#include "Agent/ProductSpecific/ProductSpecificsFactory.h"

#include "Agent/ProductSpecific/DravothPatcherSpecific.h"
#include "Agent/ProductSpecific/DravothProductSpecific.h"
#include "Agent/ProductSpecific/LauncherProductSpecifics.h"
#include "Agent/ProductSpecific/M3PatcherSpecific.h"
#include "Agent/ProductSpecific/M3ProductSpecific.h"
#include "Agent/ProductSpecific/MainGameProductSpecifics.h"
#include "Agent/ProductSpecific/TX2PatcherSpecific.h"

std::unique_ptr<BaseProductSpecific> MakeProductSpecifics(ProductKind kind) {
    switch (kind) {
        case kProductKindM3:
            return std::make_unique<M3ProductSpecific>();
        case kProductKindKestrin:
            return std::make_unique<KestrinProductSpecific>();
        case kProductKindLunvale:
            return std::make_unique<LunvaleProductSpecific>();
        case kProductKindM3Patcher:
            return std::make_unique<M3PatcherSpecific>();
        case kProductKindSimplePatcher:
            return std::make_unique<SimplePatcherSpecific>();
        // Both kinds share one maker, so the kind is passed on for it to tell them apart.
        case kProductKindTX2:
        case kProductKindTX2LP:
            return MakeMainGameProductSpecifics(kind);
        case kProductKindTX2Patcher:
            return MakeTX2PatcherSpecific();
        // The online role-playing game: installs, migrations, language packs and patches.
        case kProductKindDRV:
        case kProductKindDRVMigrationPatcher:
        case kProductKindDRVLP:
            return MakeDRVProductSpecifics(kind);
        case kProductKindDRVPatcher:
            return MakeDRVPatcherSpecific();
        // An unlisted kind gives null rather than an error, so callers must test the result before
        // using it.
        default:
            return nullptr;
    }
}

void RegisterProductSpecifics() {
    SetProductSpecificsFactory(&MakeProductSpecifics);
}
