/*
 * Exercises the result classes and the handle that owns them: what a typed read throws, how
 * ownership moves, what is copied from the command, which defaults are not zero, which install
 * error wins, and how each object is freed. Most tests build a command with MakeCommand, create a
 * result in a handle and read it back through Get. ThrownBy turns a thrown failure into a value,
 * so that its code and message can be compared.
 */
#include "Launcher/Core/Results.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace Kestrin;

// The fixed params and uid let a test check that they reach the result. `failed` is copied too,
// and it decides whether a read looks for a carried failure.
Command MakeCommand(int32_t type, bool failed = false) {
    Command command;
    command.type = type;
    command.params = {{"install_data", "x"}, {"path", "/a b"}};
    command.uid = "drv";
    command.failed = failed;
    return command;
}

// The failure a Get raises, or none.
template <class Result>
std::pair<bool, EngineException> ThrownBy(const ResultHandle& handle) {
    // The pair holds a copy of the exception, so it outlives the handler. Exceptions of other
    // types pass through and fail the test.
    try {
        handle.Get<Result>();
    } catch (const EngineException& e) {
        return {true, e};
    }
    return {false, EngineException()};
}

TEST(ResultHandle, AnEmptyHandleReadsAsMissingData) {
    ResultHandle handle;
    const auto [thrown, e] = ThrownBy<CommandResult>(handle);
    ASSERT_TRUE(thrown);
    EXPECT_EQ(e.GetCode(), 8);
    // The empty handle throws with a code alone; a read as the wrong class adds a text to the same
    // code 8.
    EXPECT_EQ(e.GetMessage(), "");
    handle.Reset();  // nothing to reset
    EXPECT_TRUE(handle.IsEmpty());
}

TEST(ResultHandle, AnErrorResultRethrowsItsFailureWhateverClassIsAsked) {
    ResultHandle handle;
    // The `true` matters: Get rethrows only from a result marked failed, so SetException alone
    // would not make these reads throw.
    ErrorResult* error = CreateResult<ErrorResult>(MakeCommand(21, true), handle);
    error->SetException(EngineException(4, "AgentClient POST Error - URL: u - Could not connect"));
    // Each read asks for a different class. Even ErrorResult itself cannot be read this way,
    // because the failure is thrown before the cast is tried.
    const std::function<std::pair<bool, EngineException>()> reads[] = {
        [&] { return ThrownBy<CommandResult>(handle); },    [&] { return ThrownBy<LaunchResult>(handle); },
        [&] { return ThrownBy<InstallResult>(handle); },    [&] { return ThrownBy<ErrorResult>(handle); },
        [&] { return ThrownBy<GetOptionsResult>(handle); },
    };
    for (const auto& read : reads) {
        const auto [thrown, e] = read();
        ASSERT_TRUE(thrown);
        EXPECT_EQ(e.GetCode(), 4);
        EXPECT_EQ(e.GetMessage(), "AgentClient POST Error - URL: u - Could not connect");
    }
}

TEST(ResultHandle, AResultReadAsAnotherClassIsMissingDataNotAWrongRead) {
    ResultHandle handle;
    CreateResult<LaunchResult>(MakeCommand(21), handle);
    // LaunchResult and InstallResult are siblings under CommandResult, so the dynamic cast yields
    // null and the handle throws. Asking for the shared base below succeeds.
    const auto [thrown, e] = ThrownBy<InstallResult>(handle);
    ASSERT_TRUE(thrown);
    EXPECT_EQ(e.GetCode(), 8);
    EXPECT_NO_THROW(handle.Get<CommandResult>());
}

TEST(ResultHandle, MovingEmptiesTheSource) {
    ResultHandle first;
    LaunchResult* launched = CreateResult<LaunchResult>(MakeCommand(21), first);
    launched->succeeded = true;
    ResultHandle second(std::move(first));
    // Reading the moved-from handle is well defined: a moved-from unique_ptr is null.
    EXPECT_TRUE(first.IsEmpty());
    EXPECT_TRUE(second.Get<LaunchResult>()->succeeded);
    ResultHandle third;
    third = std::move(second);
    EXPECT_TRUE(second.IsEmpty());
    // The same address shows that the object itself was handed on, neither copied nor rebuilt, so
    // pointers to it survive moves and swaps.
    EXPECT_EQ(third.Get<LaunchResult>(), launched);
    ResultHandle fourth;
    fourth.swap(third);
    EXPECT_TRUE(third.IsEmpty());
    EXPECT_EQ(fourth.Get<LaunchResult>(), launched);
    // A new result in a full handle replaces (and frees) the old one.
    CreateResult<DeleteResult>(MakeCommand(13), fourth);
    // `launched` dangles from here on, so the new result is read through the handle.
    EXPECT_EQ(fourth.Get<CommandResult>()->type, 13);
}

TEST(CommandResults, AreBuiltFromTheirCommand) {
    ResultHandle handle;
    // The command is a temporary that ends with this statement, so the checks below also show that
    // the result keeps its own copies.
    CommandResult* result = CreateResult<UpdateProgressResult>(MakeCommand(2), handle);
    EXPECT_EQ(result->type, 2);
    EXPECT_EQ(result->uid, "drv");
    EXPECT_EQ(result->params, MakeCommand(2).params);
    EXPECT_FALSE(result->failed);
    EXPECT_EQ(result->errorCode, 0);
    EXPECT_FALSE(result->complete);
    EXPECT_EQ(result->errorText, "");
    EXPECT_FALSE(result->HasError());
    // An Agent error number sets HasError but leaves `failed` false, so the result can still be
    // read normally.
    result->errorCode = 2410;
    EXPECT_TRUE(result->HasError());
    EXPECT_EQ(result->GetErrorCode(), 2410);
}

// A result the caller leaves unfilled reports these values, so changing a default changes what
// readers see when a field was not set.
TEST(CommandResults, DefaultsThatAreNotZero) {
    const Command command = MakeCommand(32);
    const GetOptionsResult options(command);
    EXPECT_TRUE(options.p2pEnabled);
    EXPECT_FALSE(options.ignoreSpeedTest);
    EXPECT_TRUE(options.backFillWhilePlaying);
    EXPECT_TRUE(options.backFillAfterQuitting);
    const GamePresentResult present(command);
    EXPECT_EQ(present.sessionPid, -1);
    EXPECT_EQ(present.expansionLevel, -1);
    EXPECT_EQ(AgentPresentResult(command).agentPid, -1);
    EXPECT_TRUE(VersionResult(command).patchApplicationComplete);
}

TEST(InstallResults, TheFirstOfTheFiveErrorsDecides) {
    struct Case {
        const char* name;
        // The columns follow the order in which GetInstallError looks: folder 800 with tome 702
        // gives 800, and an Agent error of 3 beats both.
        int32_t errorCode, folderError, tomeError, languageError, eulaError;
        int32_t installError;
    } cases[] = {
        {"none", 0, 0, 0, 0, 0, 0},
        {"the tome's alone", 0, 0, 702, 0, 0, 702},
        {"the agreement's alone", 0, 0, 0, 0, 9, 9},
        {"the folder's before the tome's", 0, 800, 702, 0, 0, 800},
        {"the Agent's first", 3, 800, 702, 5, 9, 3},
        {"the languages' before the agreement's", 0, 0, 0, 5, 9, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTicketResult result(MakeCommand(5));
        result.errorCode = c.errorCode;
        result.folderError = c.folderError;
        result.tomeError = c.tomeError;
        result.languageError = c.languageError;
        result.eulaError = c.eulaError;
        // Reading the most derived class through its base checks that the overrides are reached by
        // virtual dispatch.
        const InstallResult& base = result;
        EXPECT_EQ(base.HasError(), c.installError != 0);
        EXPECT_EQ(base.GetInstallError(), c.installError);
        // GetErrorCode is not overridden for installs: with folder error 800 alone it stays 0
        // while HasError is true.
        EXPECT_EQ(base.GetErrorCode(), c.errorCode);  // the Agent's alone
    }
}

// Every class is freed through its handle with its own destructor (the sanitizer build sees a
// leak or a wrong-sized free otherwise).
template <class Result>
void FillAndFree() {
    ResultHandle handle;
    Result* result = CreateResult<Result>(MakeCommand(1), handle);
    // Long enough to need heap memory in common string implementations, so a skipped destructor
    // would show as a leak.
    result->errorText.assign(200, 'e');
    // Deletes through a CommandResult pointer, which is correct only because that destructor is
    // virtual.
    handle.Reset();
    EXPECT_TRUE(handle.IsEmpty());
}

// A result class added to the family needs its own line here. UpdateProgressResult is covered by
// the block at the end instead.
TEST(CommandResults, EveryClassIsFreedThroughItsHandle) {
    FillAndFree<ProgressResult>();
    FillAndFree<KestrinUpdateProgressResult>();
    FillAndFree<InstallResult>();
    FillAndFree<InstallTicketResult>();
    FillAndFree<GamePresentResult>();
    FillAndFree<KestrinInfoResult>();
    FillAndFree<ConnectionInfoResult>();
    FillAndFree<VersionResult>();
    FillAndFree<GetOptionsResult>();
    FillAndFree<SetOptionsResult>();
    FillAndFree<LaunchResult>();
    FillAndFree<SelectLocaleResult>();
    FillAndFree<SetAlternateResult>();
    FillAndFree<BackfillProgressResult>();
    FillAndFree<BackfillStartResult>();
    FillAndFree<UpdateResult>();
    FillAndFree<DeleteResult>();
    FillAndFree<ConfigAgentResult>();
    FillAndFree<WaitForQueueResult>();
    FillAndFree<AgentPresentResult>();
    FillAndFree<ErrorResult>();

    ResultHandle handle;
    auto* progress = CreateResult<UpdateProgressResult>(MakeCommand(2), handle);
    // Fills members that only the derived class has, which the template cannot do. They are freed
    // when `moved` leaves scope, so this also covers destruction after a move and without Reset.
    progress->thresholds.assign(100, 0.5);
    progress->systemRequirements["os"] = std::string(100, 'o');
    ResultHandle moved(std::move(handle));
}

}  // namespace
