/*
 * Checks the admission rule on three levels: AdmitOperation alone on bare tickets, operations
 * requested from a real Product, and Evaluate run again on an existing operation. The product
 * tests watch the running kinds and the "operations" list while references are set to null,
 * because dropping the last reference to an operation is what takes its kind off. Their statement
 * order therefore matters: an operation still held in a variable influences the requests that
 * follow.
 */
#include "Agent/Products/Operation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Agent/Products/Product.h"
#include "Agent/Testing/JsonText.h"

namespace {

using Agent::AdmissionFlags;
using Agent::OperationTicket;
using OperationRef = Vexmoor::Jobs::RefPtr<Agent::Operation>;
using ProductRef = Vexmoor::Jobs::RefPtr<Agent::Product>;

// Short names keep the verdict table below readable as a grid; they are the state values 0, 1 and
// 2 that AdmitOperation writes into a ticket.
constexpr int32_t P = Agent::kOperationAdmitted;
constexpr int32_t R = Agent::kOperationRefused;
constexpr int32_t J = Agent::kOperationJoined;

// Every requested kind against every single running kind: the rule's whole table.
TEST(OperationAdmission, EachRunningKindDecidesEachRequestedKind) {
    struct Row {
        int32_t running;
        AdmissionFlags flags;
        int32_t verdicts[10];  // by requested kind 0..9
    };
    // Kind 4 has three rows because its verdicts depend on the flags: side-by-side patching turns
    // the update column from R to P, multibox the session column. Rows 8 and 9 set both flags to
    // show that they change nothing there, and 11 stands for a kind outside the enum, which is
    // refused like them.
    const Row rows[] = {
        {0, {}, {P, R, P, P, P, P, P, P, P, P}},
        {1, {}, {R, R, J, R, R, R, R, R, R, R}},
        {2, {}, {R, R, J, R, R, R, R, R, R, R}},
        {3, {}, {R, R, R, J, P, R, R, P, R, R}},
        {4, {}, {R, R, R, P, R, R, R, P, R, P}},
        {4, {true, false}, {R, R, P, P, R, R, R, P, R, P}},
        {4, {false, true}, {R, R, R, P, P, R, R, P, R, P}},
        {5, {}, {R, R, R, R, R, J, R, R, R, R}},
        {6, {}, {R, R, R, R, R, R, J, R, R, R}},
        {7, {}, {R, R, R, P, P, R, R, J, R, R}},
        {8, {true, true}, {R, R, R, R, R, R, R, R, R, R}},
        {9, {true, true}, {R, R, R, R, R, R, R, R, R, R}},
        {11, {}, {R, R, R, R, R, R, R, R, R, R}},
    };
    for (const Row& row : rows) {
        for (int32_t kind = 0; kind < 10; ++kind) {
            SCOPED_TRACE("running " + std::to_string(row.running) + " requested " + std::to_string(kind));
            OperationTicket ticket;
            ticket.kind = kind;
            Agent::AdmitOperation(ticket, {row.running}, row.flags);
            EXPECT_EQ(ticket.state, row.verdicts[kind]);
            // With a single running kind, a join or a refusal can only name that kind, and a pass
            // must leave the default untouched.
            EXPECT_EQ(ticket.conflictingKind, ticket.state == P ? Agent::kNoConflict : row.running);
        }
    }
}

TEST(OperationAdmission, AJoinStaysUnlessALaterKindRefuses) {
    struct Case {
        std::vector<int32_t> running;
        int32_t kind;
        int32_t state;
        int32_t conflicting;
    };
    // All lists start with 0, as a product's own list does, so these cases also show that the game
    // kind neither joins nor stops the walk. In {0, 4, 2} against a repair, the session at 4
    // refuses first and the update at 2 is not reached.
    const Case cases[] = {
        {{0, 2}, 2, J, 2},     {{0, 2, 2}, 2, J, 2},
        {{0, 2, 5}, 2, R, 5},   // the repair refuses after the update joined
        {{0, 5, 2}, 2, R, 5},   // the walk ends at the first refusal
        {{0, 3, 7}, 4, P, 10},  // passes both
        {{0, 7, 3}, 3, J, 3},   // passes the backfill, joins the version check
        {{0, 4, 2}, 5, R, 4},
    };
    for (const Case& c : cases) {
        OperationTicket ticket;
        ticket.kind = c.kind;
        Agent::AdmitOperation(ticket, c.running, {});
        EXPECT_EQ(ticket.state, c.state);
        EXPECT_EQ(ticket.conflictingKind, c.conflicting);
    }
}

TEST(OperationUris, EachKindHasItsReplyUri) {
    const char* const uris[] = {
        "/game/g1",   "/install/g1",   "/update/g1",   "/version/g1", "/gamesession/g1",
        "/repair/g1", "/uninstall/g1", "/backfill/g1", "/install/g1", "Invalid request issued for g1"};
    for (int32_t kind = 0; kind < 10; ++kind) EXPECT_EQ(Agent::GetOperationUri(kind, "g1"), uris[kind]);
    // 10 is kNoConflict, so this is also what GetConflictUri gives for an operation that met no
    // conflict.
    EXPECT_EQ(Agent::GetOperationUri(10, "g1"), "Invalid request issued for g1");
    EXPECT_EQ(Agent::GetOperationUri(-1, "g1"), "Invalid request issued for g1");
}

// Flattens the status array into "name=uri" strings in list order, so that a test can compare
// names, URIs, order and duplicates in one expectation.
std::vector<std::string> OperationsOf(Agent::Product& product) {
    ::Json::Object status;
    product.WriteOperations(status);
    std::vector<std::string> entries;
    for (const ::Json::Element& entry : status["operations"].AsArray())
        for (const ::Json::Member& member : entry.AsObject())
            entries.push_back(member.name + "=" + member.value.AsString());
    return entries;
}

TEST(ProductOperations, ASecondUpdateJoinsAndIsListedTwiceUntilReleased) {
    ProductRef product(new Agent::Product("g1"));
    OperationRef first = product->RequestOperation(Agent::kOperationUpdate);
    OperationRef second = product->RequestOperation(Agent::kOperationUpdate);
    EXPECT_EQ(first->GetState(), P);
    EXPECT_EQ(second->GetState(), J);
    EXPECT_EQ(second->GetConflictingKind(), Agent::kOperationUpdate);
    EXPECT_EQ(second->GetConflictUri(), "/update/g1");
    // The joined update is listed as a second entry of its own, which lets the two operations be
    // released in either order.
    EXPECT_EQ(product->GetRunningKinds(), (std::vector<int32_t>{0, 2, 2}));
    EXPECT_EQ(OperationsOf(*product), (std::vector<std::string>{"update=/update/g1", "update=/update/g1"}));
    // A repair meets the update: refused, and no trace of it.
    OperationRef repair = product->RequestOperation(Agent::kOperationRepair);
    EXPECT_EQ(repair->GetState(), R);
    EXPECT_EQ(repair->GetConflictUri(), "/update/g1");
    // The refused repair goes first: were its release to remove anything, the lists checked below
    // would show it.
    repair = nullptr;
    first = nullptr;
    EXPECT_EQ(OperationsOf(*product), (std::vector<std::string>{"update=/update/g1"}));
    second = nullptr;
    EXPECT_TRUE(OperationsOf(*product).empty());
    // The game kind was put there by the constructor and belongs to no operation, so it outlasts
    // them all.
    EXPECT_EQ(product->GetRunningKinds(), (std::vector<int32_t>{0}));
}

TEST(ProductOperations, AMoveOrSettingsChangeRefusesEverything) {
    // These two kinds share the default branch of the rule, which refuses even a second request of
    // the same kind instead of joining it.
    for (const int32_t holder : {Agent::kOperationMove, Agent::kOperationModify}) {
        ProductRef product(new Agent::Product("g1"));
        OperationRef held = product->RequestOperation(holder);
        ASSERT_EQ(held->GetState(), P);
        for (int32_t kind = 0; kind < 10; ++kind) {
            SCOPED_TRACE(std::to_string(holder) + " holds, " + std::to_string(kind) + " asks");
            OperationRef asked = product->RequestOperation(kind);
            EXPECT_EQ(asked->GetState(), R);
            // An install meets the always-running game kind first.
            EXPECT_EQ(asked->GetConflictingKind(),
                      kind == Agent::kOperationInstall ? Agent::kOperationGame : holder);
        }
        // Ten refused requests were made and released, and none of them added or removed an entry.
        EXPECT_EQ(product->GetRunningKinds(), (std::vector<int32_t>{0, holder}));
    }
}

TEST(ProductOperations, ABackfillLetsAVersionCheckThroughAndRefusesARepair) {
    ProductRef product(new Agent::Product("g1"));
    OperationRef backfill = product->RequestOperation(Agent::kOperationBackfill);
    // The version check passes and is listed too, giving {0, 7, 3}. The repair is then refused at
    // 7, before the walk reaches 3, so its conflict is the backfill.
    OperationRef version = product->RequestOperation(Agent::kOperationVersion);
    OperationRef repair = product->RequestOperation(Agent::kOperationRepair);
    EXPECT_EQ(version->GetState(), P);
    EXPECT_EQ(repair->GetState(), R);
    EXPECT_EQ(repair->GetConflictUri(), "/backfill/g1");
}

TEST(ProductOperations, SessionsRefuseUpdatesAndSecondSessionsUnlessTheProductAllowsThem) {
    struct Case {
        const char* flags;
        int32_t update;
        int32_t session;
    };
    // No case sets both flags: the update would then be admitted and listed, and it would refuse
    // the second session whatever the multibox flag says.
    const Case cases[] = {
        {"{}", R, R},
        {R"({"side_by_side_patching": true})", P, R},
        {R"({"supports_multibox": true})", R, P},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ProductRef product(new Agent::Product("g1"));
        product->Read(AgentTest::ParseObject(c.flags), true);
        // This session must be requested first and stay held, since it is the running work that
        // the next two requests are judged against.
        OperationRef session = product->RequestOperation(Agent::kOperationGameSession);
        OperationRef update = product->RequestOperation(Agent::kOperationUpdate);
        OperationRef second = product->RequestOperation(Agent::kOperationGameSession);
        EXPECT_EQ(update->GetState(), c.update);
        EXPECT_EQ(second->GetState(), c.session);
        if (c.session == R) {
            EXPECT_EQ(second->GetConflictUri(), "/gamesession/g1");
        }
    }
}

TEST(ProductOperations, KindsAndUrisOfTheOperationsList) {
    ProductRef product(new Agent::Product("g1", true));
    EXPECT_EQ(product->GetRunningKinds(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(OperationsOf(*product), (std::vector<std::string>{"install=/install/g1"}));
    product->RemoveActiveOperation(Agent::kOperationInstall);
    // The install entry is already gone, so this call must leave the game kind alone.
    product->RemoveActiveOperation(Agent::kOperationInstall);  // absent: nothing
    OperationRef modify = product->RequestOperation(Agent::kOperationModify);
    // A settings change has no reply URI of its own, but the operations list still needs one to
    // show and uses the game's.
    EXPECT_EQ(modify->GetResponseUri(), "Invalid request issued for g1");
    EXPECT_EQ(modify->GetGameUri(), "/game/g1");
    EXPECT_EQ(OperationsOf(*product), (std::vector<std::string>{"modify=/game/g1"}));
    // Has to be released before the uninstall is asked for, because a running settings change
    // refuses every kind.
    modify = nullptr;
    OperationRef uninstall = product->RequestOperation(Agent::kOperationUninstall);
    EXPECT_EQ(uninstall->GetResponseUri(), "/uninstall/g1");
    // The list points to the game although the uninstall's own response URI is "/uninstall/g1".
    EXPECT_EQ(OperationsOf(*product), (std::vector<std::string>{"uninstall=/game/g1"}));
}

TEST(ProductOperations, AnOperationKeepsItsProductAlive) {
    auto* product = new Agent::Product("g1");
    ProductRef holder(product);
    OperationRef update = product->RequestOperation(Agent::kOperationUpdate);
    // The raw pointer must not be used from here on; the product is reached through the operation,
    // which holds its own reference.
    holder = nullptr;
    // Only the operation holds the product now; its release takes the kind off, then the product goes.
    EXPECT_EQ(update->GetProduct()->GetRunningKinds(), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(update->GetProduct()->RefCount(), 1);
}

TEST(OperationEvaluate, CodesTypeAndFlagsGiveTheOutcome) {
    constexpr int32_t kNone = 0, kBlocked = 1, kSatisfied = 2;
    struct Case {
        std::vector<int32_t> codes;
        int32_t type;
        const char* flags;
        int32_t outcome;
        int32_t lastCode;  // kNoConflict when no code decided
    } cases[] = {
        {{}, 2, "{}", kNone, Agent::kNoConflict},
        {{0}, 1, "{}", kBlocked, 0},
        {{0}, 2, "{}", kNone, Agent::kNoConflict},
        {{1, 2}, 2, "{}", kSatisfied, 2},
        {{3, 0}, 4, "{}", kNone, Agent::kNoConflict},
        {{3}, 3, "{}", kSatisfied, 3},
        {{4}, 2, "{}", kBlocked, 4},
        {{4}, 2, R"({"side_by_side_patching": true})", kNone, Agent::kNoConflict},
        {{4}, 4, R"({"supports_multibox": true})", kNone, Agent::kNoConflict},
        {{4}, 4, R"({"side_by_side_patching": true})", kBlocked, 4},
        {{5, 7}, 5, "{}", kBlocked, 7},  // satisfied, then blocked: the walk stops there
        {{7, 6}, 6, "{}", kBlocked, 7},  // blocked first: the later code is never read
        {{7, 3}, 4, "{}", kNone, Agent::kNoConflict},
        {{2, 8}, 2, "{}", kBlocked, 8},  // a code above 7 is blocked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.codes) + " type " + std::to_string(c.type) + " " + c.flags);
        ProductRef product(new Agent::Product("g1"));
        product->Read(AgentTest::ParseObject(c.flags), true);
        // Not listed with the product: its release takes nothing off.
        OperationTicket unlisted;
        // Only the constructor looks at this state, to leave listed_ false. Evaluate resets it to
        // admitted before it walks the codes, so it does not leak into the outcome.
        unlisted.state = R;
        unlisted.kind = c.type;
        OperationRef operation(new Agent::Operation(unlisted, product.get()));
        operation->Evaluate(c.codes);
        EXPECT_EQ(operation->GetType(), c.outcome);
        EXPECT_EQ(operation->GetConflictingKind(), c.lastCode);
    }
}

TEST(OperationEvaluate, AListedOperationIsTakenOffWhateverItsLaterOutcome) {
    ProductRef product(new Agent::Product("g1"));
    OperationRef update = product->RequestOperation(Agent::kOperationUpdate);
    ASSERT_EQ(update->GetState(), P);
    // Evaluate judges against the list passed in, not the product's own, so a repair that the
    // product never ran can refuse the update here.
    update->Evaluate({Agent::kOperationRepair});
    EXPECT_EQ(update->GetType(), R);
    update = nullptr;
    // The release went by listed_, not by the refused state; going by the state would have left
    // kind 2 in the list for good.
    EXPECT_EQ(product->GetRunningKinds(), (std::vector<int32_t>{0}));
}

}  // namespace
