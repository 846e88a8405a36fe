// What the flow does with each result of the back end: the next action, a signal for the user
// interface, a follow-up command, the Agent's values in the game record, or an error text.
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "Launcher/AgentClient/AgentErrors.h"
#include "Launcher/Backend/Backend.h"
#include "Launcher/Core/CommandLine.h"
#include "Launcher/Core/Game.h"
#include "Launcher/Core/Locales.h"
#include "Launcher/Core/LogPaths.h"
#include "Launcher/Core/Paths.h"
#include "Launcher/Core/Relaunch.h"
#include "Launcher/Core/Results.h"
#include "Launcher/Flow/CrashReporting.h"
#include "Launcher/Flow/FlowController.h"
#include "Launcher/Flow/FlowPrivate.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "System/Log/Log.h"
#include "System/Time/Time.h"

namespace Kestrin {

namespace {

// Ten seconds in nanoseconds. InstallInfo measures it from the first time it saw the game running.
// With a pause of 500 ms before each new question, that allows about twenty questions at most
// before the player is told.
constexpr uint64_t kGameRunningWaitNs = 10'000'000'000ull;
constexpr uint32_t kGameRunningPauseMs = 500;
// Counted in QString characters. GameProgress replaces a longer text as a whole with the general
// message instead of cutting it. A text of exactly 500 is still shown as it is.
constexpr int kLongestErrorText = 500;
constexpr int32_t kEulaNotAccepted = 701;  // the install form's agreement, not yet accepted

// Both ends belong to the range. The conflict code 2410 lies inside it, so a handler that can
// resolve a conflict has to test for 2410 itself. Codes such as 701 or 800 lie outside and do not
// count here.
bool IsAgentError(int code) {
    return code >= 2100 && code <= 2700;
}
// Impeded work is held up but not over: handlers report the obstacle and go on reading progress.
// The range does not overlap the one of IsFailed, so a state is never both.
bool IsImpeded(int state) {
    return state >= 1100 && state <= 1199;
}
bool IsFailed(int state) {
    return state >= 1200 && state <= 1299;
}

// Writes to the Agent client's own channel and log path, apart from WriteLauncherLog. The format
// text must come first, as in printf, and each argument must match its placeholder.
#define AGENT_LOG(...) \
    Vexmoor::Log::Printf(Vexmoor::Log::kChannelAgentClient, GetAgentClientLogPath(), __VA_ARGS__)

// Reads the bytes as UTF-8, as QString::fromStdString does, so paths and error texts with other
// than ASCII characters survive on the way to the user interface.
QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// The part must be plain Latin-1 text ending in a null. UpdateStart uses this to find "repair" in
// a conflict's text however it is capitalised.
bool ContainsIgnoringCase(const std::string& text, const char* part) {
    return Text(text).contains(QLatin1String(part), Qt::CaseInsensitive);
}

// The cast drops the fraction, so 1536.9 becomes 1536. The bounds test lets MakeProgressData walk
// several lists with the index of one of them.
int64_t Entry(const std::vector<double>& list, size_t i) {
    return i < list.size() ? int64_t(list[i]) : 0;
}

}  // namespace

// Progress is a fraction from 0 to 1. Used where there are no stages to show: the repair, the
// Agent's tools and the launcher's own update.
UpdateProgressData FlowController::MakeSingleBarData(double progress) {
    UpdateProgressData data;
    data.SetProgress(progress);
    data.SetSingleBar(true);
    data.SetStageCount(1);
    // A stage takes whole numbers, so the fraction is turned into thousandths: 0.25 becomes 250 of
    // 1000. The two zeros are the update part, which a single bar does not have.
    data.SetStage(0, 1000, int64_t(progress * 1000), 0, 0, 1.0);
    return data;
}

UpdateProgressData FlowController::MakeProgressData(const UpdateProgressResult& result) {
    UpdateProgressData data;
    data.SetProgress(result.progress);
    data.SetDownloadRate(result.downloadRate);
    // Stages need all three lists. If one is empty the overall progress is shown as a single stage
    // in thousandths, while the download rate set above is kept.
    if (result.thresholds.empty() || result.downloadCurrent.empty() || result.downloadTotal.empty()) {
        data.SetStageCount(1);
        data.SetStage(0, 1000, int64_t(result.progress * 1000), 0, 0, 1.0);
        return data;
    }
    data.SetStageCount(int(std::min<size_t>(result.downloadCurrent.size(), 3)));
    // The Agent's lists may differ in length: an entry a list lacks counts as 0.
    for (size_t i = 0; i < result.downloadCurrent.size(); ++i) {
        // A stage starts where the one before it ends. With thresholds 0.4 and 1.0, stage 0 starts
        // at 0.0 and stage 1 at 0.4. A stage whose predecessor has no threshold starts at 0.0.
        const double start =
            i == 0 ? 0.0 : (i - 1 < result.thresholds.size() ? result.thresholds[i - 1] : 0.0);
        data.SetStage(int(i), Entry(result.downloadTotal, i), Entry(result.downloadCurrent, i),
                      Entry(result.updateTotal, i), Entry(result.updateCurrent, i), start);
    }
    return data;
}

QString FlowController::GetAgentErrorText(int code, const std::string& message) const {
    // The namespace must be spelled out: the bare name would find this member first, and it would
    // call itself without end.
    return Kestrin::GetAgentErrorText(code, message);
}

QString FlowController::GetBadFolderText() const {
    // The same error is worded by mode, since a player who is installing picks a folder, while one
    // who is launching has the program in it already. AgentConfiguration shows this text for code
    // 800.
    if (GetApplicationMode() == kModeInstaller) return GetFolderUnusableText();
    return tr("%1 cannot be launched from a folder that has one of the following characters: *><|?\"")
        .arg(GetProductName());
}

namespace {

// The handlers, with the flow's private part at hand. Each runs under the flow's lock.
class Handlers {
public:
    // Both pointers are borrowed. HandleResult makes a new object for each result, so nothing kept
    // in this class would last; what has to outlive one result belongs in the flow's private part
    // or in the game record.
    Handlers(FlowController* flow, FlowController::Private* d) : flow_(flow), d_(d) {}

    void Dispatch(ResultHandle& handle);

private:
    // The live record: a handler that writes through it changes what later results and the user
    // interface read. Use it under the flow's lock.
    Game* CurrentGame() { return GetCurrentGame(); }
    // A snapshot for a command. Later assignments to the live record do not reach it, which
    // matters once the lock has been let go.
    Game CurrentCopy() { return *GetCurrentGame(); }
    BackendInterface* Backend() { return d_->backend; }

    void AgentUpdateProgress(const UpdateProgressResult& r);
    void InstallTicket(const InstallTicketResult& r);
    void SelectLocale(const SelectLocaleResult& r);
    void InstallSetup(const InstallResult& r);
    // The install could not be set up: the player is told and taken back to the welcome, from
    // which the install is asked for again.
    void GiveUpInstallSetup(const QString& text);
    void InstallFolder(const InstallResult& r);
    void GameProgress(const UpdateProgressResult& r);
    void VersionCheck(const VersionResult& r);
    void Cancel(const DeleteResult& r);
    void ClientInfo(const KestrinInfoResult& r);
    // False when the handler must wait for the game to end first (the lock is then let go).
    void InstallInfo(const GamePresentResult& r, std::unique_lock<std::recursive_mutex>& hold);
    void LoadLocalization(const GamePresentResult& r);
    void AgentConfiguration(const ConfigAgentResult& r);
    void UpdateStart(const UpdateResult& r);
    void Launch(const LaunchResult& r);
    void RepairStart(const UpdateResult& r);
    void RepairProgress(const UpdateProgressResult& r);
    void LauncherUpdateProgress(const KestrinUpdateProgressResult& r);

    FlowController* flow_;
    FlowController::Private* d_;
};

// Takes the lock, reads the type number and hands the result to its handler. The class named in
// each Get must be the one that belongs to that number. Some numbers are also follow-ups: a
// handler gives ResolveConflict a number such as 24, and the case of that number repeats the
// command that was refused.
void Handlers::Dispatch(ResultHandle& handle) {
    // The mutex is recursive because Cancel locks it again on the same thread. A unique_lock is
    // used because case 23 and InstallInfo let go early; its destructor unlocks only if the lock
    // is still held.
    std::unique_lock<std::recursive_mutex> hold(d_->lock);
    const CommandResult* base = handle.Get<CommandResult>();
    switch (base->type) {
        case 2:
            AgentUpdateProgress(*handle.Get<UpdateProgressResult>());
            break;
        case 5:
            InstallTicket(*handle.Get<InstallTicketResult>());
            break;
        case 6:
            SelectLocale(*handle.Get<SelectLocaleResult>());
            break;
        case 7:
            InstallSetup(*handle.Get<InstallResult>());
            break;
        case 8:
            // Only the chosen languages are taken over. Unlike case 9, this one sends no signal
            // and no action.
            CurrentGame()->installLanguages = handle.Get<InstallResult>()->selectedLanguages;
            break;
        case 9:
            InstallFolder(*handle.Get<InstallResult>());
            break;
        // Both kinds share one handler, which tells them apart by the type where it matters: a
        // finished result of type 12 starts the update instead of being reported.
        case 10:
        case 12:
            GameProgress(*handle.Get<UpdateProgressResult>());
            break;
        case 11:
        case 19:
            VersionCheck(*handle.Get<VersionResult>());
            break;
        case 13:
        case 14:
        case 27:
        case 28:
        case 29:
        case 30:
            Cancel(*handle.Get<DeleteResult>());
            break;
        case 15:
            ClientInfo(*handle.Get<KestrinInfoResult>());
            break;
        case 16:
            InstallInfo(*handle.Get<GamePresentResult>(), hold);
            break;
        case 17:
            LoadLocalization(*handle.Get<GamePresentResult>());
            break;
        case 18:
            AgentConfiguration(*handle.Get<ConfigAgentResult>());
            break;
        case 20:
            UpdateStart(*handle.Get<UpdateResult>());
            break;
        case 21:
            Launch(*handle.Get<LaunchResult>());
            break;
        // The first of the follow-ups after a resolved conflict: 22 asks for the install info
        // again, 23 updates, 24 launches, 25 repairs and 38 selects the locale. Each number must
        // stay equal to the one passed to ResolveConflict by the handler that met the conflict.
        case 22:
            handle.Get<CommandResult>();
            Backend()->GetInstallInfo(CurrentCopy());
            break;
        case 23:
            handle.Get<CommandResult>();
            // The update is started without this handler's hold on the lock, so no record may be
            // touched here after this line.
            hold.unlock();
            flow_->StartGameUpdate();
            break;
        case 24: {
            handle.Get<CommandResult>();
            WriteLauncherLog("[FlowController] Conflict resolve finished, attempting to launch game. \n");
            BaseProductSpecific* product = GetCurrentProductSpecific();
            // Without a product the 64-bit wish counts as false, so the launch still goes ahead.
            Backend()->LaunchGame(CurrentCopy(), product && product->LaunchAs64Bit());
            break;
        }
        case 25:
            handle.Get<CommandResult>();
            Backend()->RepairGame(CurrentCopy());
            break;
        case 31:
            emit flow_->showConnectionInfo(MakeConnectionInfo(*handle.Get<ConnectionInfoResult>()));
            break;
        case 32: {
            const GetOptionsResult* r = handle.Get<GetOptionsResult>();
            emit flow_->downloaderPreferencesAcquired(r->p2pEnabled, r->ignoreSpeedTest,
                                                      r->backFillWhilePlaying, r->backFillAfterQuitting);
            break;
        }
        case 33:
        case 34:
            handle.Get<CommandResult>();
            break;
        case 35:
            LauncherUpdateProgress(*handle.Get<KestrinUpdateProgressResult>());
            break;
        case 36:
            RepairStart(*handle.Get<UpdateResult>());
            break;
        case 37:
            RepairProgress(*handle.Get<UpdateProgressResult>());
            break;
        case 38: {
            handle.Get<CommandResult>();
            // One copy gives both the game and its three locale values, so they agree with each
            // other. They come from the record as it is now, not from the request that was
            // refused.
            const Game game = CurrentCopy();
            Backend()->SelectLocale(game, game.gameLocale, game.assetLocale, game.region);
            break;
        }
        case 39: {
            const SetAlternateResult* r = handle.Get<SetAlternateResult>();
            if (r->succeeded) {
                WriteLauncherLog("[FlowController] SetAlternate Successful\n");
            } else {
                WriteLauncherLog("[FlowController] SetAlternate failed [%s]. \n", r->errorText.c_str());
            }
            break;
        }
        case 40:
            handle.Get<CommandResult>();
            d_->backgroundDownloadActive = true;
            break;
        case 41:
            // Reports before the end change nothing. At the end both flags are cleared before the
            // action is sent, so whoever reacts to it already finds the background download over.
            if (handle.Get<BackfillProgressResult>()->downloadComplete) {
                CurrentGame()->backgroundDownloadPending = false;
                d_->backgroundDownloadActive = false;
                flow_->SendAction("BGDL complete");
            }
            break;
        case 43:
            handle.Get<CommandResult>();
            flow_->ExitApplication();
            break;
        default:
            break;
    }
}

void Handlers::ClientInfo(const KestrinInfoResult& r) {
    // Without a patch address the properties count as not received. Nothing is stored, and the
    // flow does not get the action that would move it on.
    if (r.patchUrl.empty()) {
        flow_->ReportError(
            FlowController::tr("Failed to retrieve %1 properties.").arg(GetCommonLauncherName()));
        return;
    }
    Kestrin::ClientInfo info;
    info.patchUrl = r.patchUrl;
    info.launchPath = r.launchPath;
    // Stored before the action goes out, so later steps can rely on GetClientInfo. InstallSetup
    // reads the patch address from it for one of its error texts.
    SetClientInfo(info);
    SetUpCrashReporting();
    emit flow_->gotKestrinProductSpecificBlob(Text(r.uiMode), Text(r.allowGlobalPlay));
    flow_->SendAction("client info found");
}

// The checks run in order of urgency: work already in progress is a conflict, then a running game
// is waited for, then a found install is recorded, and last comes the game that is not there. Each
// branch ends the handler, so one answer leads to one outcome.
void Handlers::InstallInfo(const GamePresentResult& r, std::unique_lock<std::recursive_mutex>& hold) {
    Game* game = CurrentGame();
    // Pending means offered but not finished. VersionCheck and GameProgress apply the same rule,
    // so the newest answer decides.
    game->backgroundDownloadPending = r.backgroundDownloadAvailable && !r.backgroundDownloadComplete;
    if (r.installInProgress || r.updateInProgress) {
        Backend()->ResolveConflict(*game, r.errorText, 22);
        return;
    }
    // A process number of -1 means no running session. A game that supports several copies at once
    // passes even while one is running.
    if (r.sessionPid != -1 && !r.supportsMultibox) {
        WriteLauncherLog("[FlowController] Could not start client, as the game was already running.\n");
        GameRunningWait& wait = GetGameRunningWait();
        // exchange returns the old value, so only the first detection stores the time. Answers at
        // 0, 0.5 and 1.0 seconds are all measured from 0; storing the time again on each of them
        // would make the wait endless.
        if (!wait.started.exchange(true)) wait.firstDetection = Vexmoor::Time::GetNanoseconds();
        if (Vexmoor::Time::GetNanoseconds() - wait.firstDetection <= kGameRunningWaitNs) {
            // Copied while the lock is still held. After the unlock another thread may change the
            // record, so the pointer must not be read again in this branch.
            const Game copy = *game;
            // Only this thread waits: the main thread keeps the records meanwhile.
            hold.unlock();
            Vexmoor::Time::SleepMilliseconds(kGameRunningPauseMs);
            // Asking again turns the wait into a chain of short answers. If the game has ended by
            // then, the next answer passes the session check and goes on normally.
            Backend()->GetInstallInfo(copy);
            return;
        }
        flow_->ReportError(FlowController::tr("%1 is already running.").arg(GetProductName()));
        return;
    }
    if (r.present) {
        // The answer names its game by uid, and the facts are written to that record. The path
        // comparison further down reads the current game's record.
        Game* found = GameRegistry::Instance().GetGame(r.uid);
        found->installed = true;
        found->installedVersion = uint32_t(r.currentVersion);
        found->expansionLevel = uint32_t(r.expansionLevel);
        found->installDir = r.installDir;
        found->publicTestInstallDir = r.publicTestInstallDir;
        found->installLanguages = r.installedLocales;
        found->displayLanguages = r.displayLocales;
        // The flag is set on exactly 1.0 and is not cleared here: at 0.99 it keeps its earlier
        // value. VersionCheck needs it before it can say that no update is needed.
        if (r.updateProgress == 1.0) found->fullyUpdated = true;
        LoadLocalization(r);
        if (BaseProductSpecific* product = GetCurrentProductSpecific())
            product->WakeLegacyLauncher(Text(r.installDir));
        // A game that was found is to be played, so the flow leaves installer mode even if it was
        // started in it. Cancel reads this mode for type 29.
        d_->applicationMode = kModeLauncher;
        BaseProductSpecific* product = GetCurrentProductSpecific();
        // An empty gamePath means no folder was asked for, so nothing can have moved. With
        // gamePath "D:/Game" and an install in "C:/Game" the flow hears that the location changed,
        // and the product's own test below is not made.
        if (!game->gamePath.empty() && game->gamePath != r.installDir) {
            flow_->SendAction("install location changed");
        } else if (product && product->TreatInstallAsMissing(*game)) {
            d_->installNotFound = true;
            flow_->SendAction("install not found");
        } else {
            flow_->SendAction("install found");
        }
        return;
    }
    // Nothing is installed. The installer goes on to install, a launcher that was given a path
    // asks for the location, and a launcher without one can only explain.
    if (d_->applicationMode == kModeInstaller) {
        flow_->SendAction("install not found");
    } else if (!game->gamePath.empty()) {
        flow_->SendAction("install location needed");
    } else {
        // Started to play a game that is not there: nothing to play, and the launcher in this mode
        // installs nothing. The player learns why and how to get the game.
        WriteLauncherLog(
            "[FlowController] %s is not installed; the launcher installs it when started with --install.\n",
            game->productCode.c_str());
        flow_->ReportError(
            FlowController::tr(
                "%1 is not installed.  Please install it with its setup program, then start it again.")
                .arg(GetProductName()));
    }
}

// Reached directly for type 17 and from InstallInfo once a game is found. InstallInfo has stored
// the display languages itself by then, so only type 17 stores them here.
void Handlers::LoadLocalization(const GamePresentResult& r) {
    if (r.type == 17) CurrentGame()->displayLanguages = r.displayLocales;
    // A copy, since the result is const and the product may put its configured locale in place of
    // the Agent's choice before the signal goes out.
    std::string locale = r.selectedLocale;
    if (BaseProductSpecific* product = GetCurrentProductSpecific()) product->GetConfiguredLocale(locale);
    emit flow_->requestLoadLocalization(locale, r.selectedAssetLocale, GetPatchRegion(r.patchUrl));
}

void Handlers::AgentConfiguration(const ConfigAgentResult& r) {
    if (r.HasError()) {
        // Code 800 means the folder's name cannot be used, as in InstallSetup. Other errors get
        // the text about the launcher's place beside a game.
        const QString text =
            r.GetErrorCode() == 800
                ? flow_->GetBadFolderText()
                : FlowController::tr("The Vexmoor Launcher must be in the same folder as a Vexmoor game.");
        flow_->ReportError(text);
        return;
    }
    BaseProductSpecific* product = GetCurrentProductSpecific();
    const std::string& locale = CurrentGame()->gameLocale;
    // Needs a product with a game configuration and one of the two locales. The flow does not wait
    // for the answer: the action below follows at once, and case 39 merely logs how it went.
    if (product && product->HasGameConfig() && (locale == "zhCN" || locale == "enCN"))
        Backend()->SetAlternate(CurrentCopy(), !product->UsesOverrideArchive());
    flow_->SendAction("agent config ready");
}

void Handlers::VersionCheck(const VersionResult& r) {
    Game* game = CurrentGame();
    game->backgroundDownloadPending = r.backgroundDownloadAvailable && !r.backgroundDownloadComplete;
    game->installedVersion = uint32_t(r.localVersion);
    game->buildNumber = uint32_t(r.build);
    // The record above is refreshed even by a partial answer, but only a complete one may choose
    // the next step; otherwise one check could send several actions.
    if (!r.complete) return;
    // A rebase goes before the rest. Without one, "no update needed" takes three things together:
    // playable, fully updated according to the record, and the patch applied. A playable game
    // whose patch is not yet applied still gets "update needed".
    if (r.needsRebase) {
        flow_->SendAction("rebase needed");
    } else if (r.playable && game->fullyUpdated && r.patchApplicationComplete) {
        flow_->SendAction("no update needed");
    } else {
        flow_->SendAction("update needed");
    }
}

void Handlers::UpdateStart(const UpdateResult& r) {
    // A start without an error needs nothing here, since the progress results carry the flow on.
    if (r.GetErrorCode() == 2410) {
        // The conflict's text tells what stands in the way. If it names a repair, the conflict is
        // resolved and follow-up 23 starts the update again; any other conflict counts as an
        // update already done.
        if (ContainsIgnoringCase(r.errorText, "repair")) {
            Backend()->ResolveConflict(CurrentCopy(), r.errorText, 23);
        } else {
            flow_->SendAction("update complete");
        }
    } else if (r.GetErrorCode() == 703) {
        WriteLauncherLog(
            "[FlowController] Could not update game, as the installed game directory was not found.\n");
        // The signal tells the player, and the cancel action then leads the flow out. ReportError
        // would end the flow at this point instead.
        emit flow_->errorOccurred(GetInstallNotStartedText(GetProductName()));
        flow_->SendAction("install cancel requested");
    }
}

void Handlers::InstallTicket(const InstallTicketResult& r) {
    Game* game = CurrentGame();
    // A result address is the proof that the install started, so it is tested before any error
    // code.
    if (!r.resultUri.empty()) {
        if (BaseProductSpecific* product = GetCurrentProductSpecific())
            product->WakeLegacyLauncher(Text(game->installDir));
        flow_->SendAction(game->migrate ? "migration install started" : "install started");
        return;
    }
    // Stays 0 when the ticket failed without giving an error, so the receiver of the signal must
    // expect 0 as "unknown".
    int code = 0;
    if (r.HasError()) {
        code = r.GetFirstError();
    } else {
        WriteLauncherLog("[FlowController] Install failed to start, but the error was unknown.\n");
    }
    emit flow_->installTicketFailed(code, Text(r.errorText), r.gameDir);
}

void Handlers::InstallFolder(const InstallResult& r) {
    // The folder's answer carries the whole form, whose agreement stays unaccepted (701) until the
    // ticket accepts it: that is no fault of the folder, and taken for one no install could start.
    int32_t error = 0;
    // The first code that is not 0 wins, in the order listed. With a folderError of 800 and a
    // languageError of 5 the player hears of 800. An agreement error other than 701 still counts,
    // but comes last.
    for (const int32_t code : {r.errorCode, r.folderError, r.tomeError, r.languageError,
                               r.eulaError == kEulaNotAccepted ? 0 : r.eulaError})
        if (error == 0) error = code;
    if (error != 0) {
        // A refused folder is reported and the handler returns, so the record keeps the install
        // folder it had.
        emit flow_->showUI();
        emit flow_->installModifyHasError(error, Text(r.errorText), r.gameDir);
        return;
    }
    // The folder first: the options screen sends a waiting ticket with the game's folder as soon
    // as it hears the change was taken, and it hears it on another thread.
    CurrentGame()->installDir = r.gameDir;
    emit flow_->installModifyOk();
}

void Handlers::GiveUpInstallSetup(const QString& text) {
    // On the options screen the failure can be taken back: the text is shown, the screen is told,
    // and the flow returns to waiting. In any other state there is no such screen to go back to,
    // so the error is reported as final.
    if (flow_->GetCurrentStateName() != "InstallOptions") {
        flow_->ReportError(text);
        return;
    }
    emit flow_->errorOccurred(text);
    emit flow_->installSetupErrorOccurred();
    flow_->NotYetTime();
}

// Deals with the failures first and returns from each, so the record is filled in only from a
// usable answer. The last signal goes out after all fields are set, because its listeners may read
// them.
void Handlers::InstallSetup(const InstallResult& r) {
    Game* game = CurrentGame();
    const int first = r.GetFirstError();
    if (first == 2211) {
        WriteLauncherLog("[FlowController] Failed to download install data file from [%s].\n",
                         game->installDataLocation.c_str());
        // Without a location the text would name an empty one: "file ()".
        GiveUpInstallSetup(game->installDataLocation.empty()
                               ? GetDownloadErrorText()
                               : GetInstallFileDownloadFailedText(Text(game->installDataLocation)));
        return;
    }
    if (first == 2311) {
        WriteLauncherLog(
            "[FlowController] Agent was unable to parse/download the install blob.  This could be a "
            "mismatched HASH in "
            "the blob file name, or the LDAP could be missing an entry for this product.\n");
        GiveUpInstallSetup(
            GetCommunicationFailedText(GetCommonLauncherName(), Text(GetClientInfo().patchUrl)));
        return;
    }
    if (r.tomeError != 0) {
        // The Agent needs to know where the install media are. This is answered with a command and
        // not shown to the player as an error.
        if (r.tomeError == 702) {
            Backend()->SubmitInstallMediaPath(*game);
            return;
        }
        QString text;
        switch (r.tomeError) {
            case 800:
                text = FlowController::tr(
                           "The %1 Setup program cannot run while it is in a folder that has special "
                           "characters in "
                           "its name (such as question marks). Please move it to a different folder (or "
                           "rename the "
                           "folder) and try again.")
                           .arg(GetProductName());
                break;
            case 802:
                text = GetInsertDiscText(GetProductName());
                break;
            case 806:
                text = GetNoFolderPermissionText();
                break;
            case 807:
                text = GetInstallDataMissingText(GetProductName());
                break;
            default:
                text = FlowController::tr("Unknown Tome Path Error (%1)").arg(r.tomeError);
                break;
        }
        // Unlike GiveUpInstallSetup, this path has the installation checked again whatever the
        // state, after the player has seen the text.
        emit flow_->errorOccurred(text);
        emit flow_->installSetupErrorOccurred();
        flow_->RecheckInstallation();
        return;
    }
    // The folder is chosen in steps, each used only while it is still empty: the record's own, the
    // Agent's, for a retail product the one from the command line, and last the default. A folder
    // already chosen by the player is thus not overwritten.
    if (game->installDir.empty()) {
        game->installDir = r.gameDir;
        BaseProductSpecific* product = GetCurrentProductSpecific();
        if (game->installDir.empty() && product && product->IsRetail()) {
            const std::string legacy = GetCommandLineOption("legacy_install_path", "");
            // On macOS a volume keeps its deleted files in .Trashes, so a path through it points
            // to a game that was thrown away and is not used.
            if (!legacy.empty() && legacy.find(".Trashes") == std::string::npos) game->installDir = legacy;
        }
    }
    // Joined without a separator, so the default folder has to end with one: "C:/Games/" and
    // "Kite" give "C:/Games/Kite".
    const std::string defaultDir = r.defaultFolder + r.dirname;
    if (game->installDir.empty()) game->installDir = defaultDir;
    game->defaultInstallDir = defaultDir;
    game->defaultGameDirName = r.dirname;
    game->requiredSpace = r.requiredSpace;
    game->availableLanguages = r.availableLanguages;
    game->displayLanguages = r.defaultLanguages;
    // Languages already in the record stay. Otherwise the Agent's selection is used, and if that
    // is empty too, everything available.
    if (game->installLanguages.empty())
        game->installLanguages = r.selectedLanguages.empty() ? r.availableLanguages : r.selectedLanguages;
    WriteLauncherLog(
        "[FlowController] Install setup acquired\n\tInstall Directory[%s]\n\tDefault "
        "Directory[%s]\n\tDefault Game "
        "Directory[%s]\n\tRequired Space[%lld]\n",
        game->installDir.c_str(), game->defaultInstallDir.c_str(), game->defaultGameDirName.c_str(),
        static_cast<long long>(game->requiredSpace));
    emit flow_->installSetupAcquired();
}

void Handlers::Launch(const LaunchResult& r) {
    if (r.succeeded) {
        WriteLauncherLog("[FlowController] Game Launched Successfully\n");
        flow_->SendAction("game launched");
        return;
    }
    emit flow_->showUI();
    // Three kinds of failure: 2115 gets the Agent's text, 2410 is resolved and launched again
    // through follow-up 24, and any other code is told to the player as a game already running.
    if (r.GetErrorCode() == 2115) {
        WriteLauncherLog("[FlowController] Game failed to launch.\n");
        flow_->ReportError(flow_->GetAgentErrorText(2115, r.errorText));
    } else if (r.GetErrorCode() == 2410) {
        WriteLauncherLog(
            "[FlowController] Game failed to launch.  Attempting to resolve agent conflict at [%s].  \n",
            r.errorText.c_str());
        Backend()->ResolveConflict(CurrentCopy(), r.errorText, 24);
    } else {
        WriteLauncherLog("[FlowController] Game failed to launch, it is already running.\n");
        flow_->ReportError(FlowController::tr("Game is already running."));
    }
}

void Handlers::SelectLocale(const SelectLocaleResult& r) {
    if (r.succeeded) {
        WriteLauncherLog("[FlowController] SelectLocale Successful\n");
        // Sent before the update is started, so this action comes ahead of any that the update's
        // own results send.
        flow_->SendAction("locale update requested");
        Backend()->UpdateGame(CurrentCopy());
    } else if (r.GetErrorCode() == 2410) {
        WriteLauncherLog(
            "[FlowController] SelectLocale failed.  Attempting to resolve agent conflict at [%s]. \n",
            r.errorText.c_str());
        Backend()->ResolveConflict(CurrentCopy(), r.errorText, 38);
    } else {
        WriteLauncherLog("[FlowController] SelectLocale failed [%s]. \n", r.errorText.c_str());
        flow_->ReportError(GetUnexpectedInstallErrorText());
    }
}

void Handlers::RepairStart(const UpdateResult& r) {
    if (r.GetErrorCode() == 2410) {
        // The whole text must match, apart from upper and lower case. For product code "abc",
        // "/GameSession/ABC" is this game's own running session and the player is asked first;
        // another product's session goes to ResolveConflict and then to follow-up 25.
        const QString session = QStringLiteral("/gamesession/%1").arg(Text(GetCurrentGame()->productCode));
        if (Text(r.errorText).compare(session, Qt::CaseInsensitive) == 0) {
            emit flow_->repairConfirmRequested(Text(r.errorText));
        } else {
            Backend()->ResolveConflict(CurrentCopy(), r.errorText, 25);
        }
        return;
    }
    flow_->SendAction("repair game");
}

void Handlers::Cancel(const DeleteResult& r) {
    // Partial answers are skipped so that one cancel moves the flow once. Type 30 shares this
    // handler but has no effect on the flow.
    if (!r.complete || r.type == 30) return;
    bool installed = false;
    FlowController::Private::CancelFor why = FlowController::Private::CancelFor::Leaving;
    {
        std::lock_guard<std::recursive_mutex> hold(d_->lock);
        installed = CurrentGame()->installed;
        // Takes the reason and puts Leaving back in one step, so the reason serves a single
        // cancel. A later answer without a new reason is handled by the type switch below.
        std::swap(why, d_->cancelFor);
    }
    using CancelFor = FlowController::Private::CancelFor;
    if (why == CancelFor::UpdateGivenUp) {
        // The game is as it was before the update: back to where it can be played.
        flow_->SendAction("update given up");
        return;
    }
    if (why == CancelFor::InstallGivenUp) {
        // Whichever of the cancel's answer and the install's last report comes first, the game's
        // state decides: an install that had finished is complete (the ready screen), one that had
        // not goes back to the install options. Neither leaves.
        flow_->SendAction(installed ? "update complete" : "cancel install complete");
        return;
    }
    switch (r.type) {
        case 13:
        case 27:
            flow_->SendAction(installed ? "cancel update complete" : "cancel install complete");
            break;
        case 14:
        case 28:
            flow_->SendAction("cancel update complete");
            break;
        case 29:
            // In installer mode the game's state decides between the two endings. In launcher mode
            // there was a game to begin with, so the cancelled work counts as an update.
            if (d_->applicationMode == kModeInstaller) {
                flow_->SendAction(installed ? "cancel update complete" : "cancel install complete");
            } else {
                flow_->SendAction("cancel update complete");
            }
            break;
        default:
            break;
    }
}

// Works in a fixed order: refresh the record, deal with failures, report progress, send the
// one-time notices, then the automatic action and the completion. The record comes first because
// the later steps compare with it.
void Handlers::GameProgress(const UpdateProgressResult& r) {
    Game* game = CurrentGame();
    game->backgroundDownloadPending = r.backgroundDownloadAvailable && !r.backgroundDownloadComplete;
    // The step of type 12 is done and the update proper follows. This result is not shown as
    // progress, or its completion could be taken for the update's.
    if (r.type == 12 && r.updateFinished) {
        Backend()->UpdateGame(*game);
        return;
    }
    // Kept from before the change below, so that installCompleted goes out when the game becomes
    // installed and not with every later report.
    const bool wasInstalled = game->installed;
    // Only states from 1001 to 1099 say anything about the install: 1003 and 1004 mean installed,
    // 1001 means not. An impeded state such as 1105 leaves the record as it is.
    if (r.state >= 1001 && r.state <= 1099) game->installed = r.state == 1003 || r.state == 1004;
    if (!r.systemRequirements.empty()) {
        // A missed requirement stops the install only in a failed state. Otherwise the signal's
        // second value is true, a mere warning, and the progress below is reported as usual.
        const bool blocking = IsFailed(r.state);
        emit flow_->minSpecError(r.systemRequirements, !blocking);
        if (blocking) flow_->SendAction("install cancel requested");
    } else if (IsAgentError(r.GetErrorCode()) || IsFailed(r.state)) {
        // Told once as the install was given up; the cancel's own answer moves the flow on.
        if (flow_->GetCurrentStateName() == "Canceling") return;
        emit flow_->showUI();
        QString text = GetInstallErrorText(r.GetErrorCode(), r.errorText,
                                           QDir::toNativeSeparators(Text(game->installDir)));
        if (text.size() > kLongestErrorText) text = GetUnexpectedInstallErrorText();
        flow_->ReportError(text);
        // The flow ends here: nothing of this result may move it on.
        return;
    }
    // Sent with each report, so a warning about an obstacle disappears with the first report that
    // is free of it.
    if (IsImpeded(r.state)) {
        emit flow_->updateImpeded(r.GetErrorCode(), Text(r.errorText));
    } else {
        emit flow_->updateNotImpeded();
    }
    const UpdateProgressData data = FlowController::MakeProgressData(r);
    AGENT_LOG(r.type == 10 ? "Command::InstallProgress HasData[%d]\n" : "Command::Other HasData[%d]\n",
              int(data.HasData()));
    if (!wasInstalled && game->installed) emit flow_->installCompleted();
    // The first report with thresholds shows that the rebase is over. The flag lives in the flow's
    // private part because each result gets a new Handlers object.
    if (!r.thresholds.empty() && !d_->rebaseDoneSent) {
        flow_->SendAction("rebase done");
        d_->rebaseDoneSent = true;
    }
    // State 1003 comes with many reports, but the switch to the update view and its action must
    // happen once, hence the flag.
    if (r.state == 1003 && !d_->updatingGameSent) {
        Backend()->ReloadInstallInfo(*game);
        emit flow_->showUI();
        emit flow_->switchToUpdateUI();
        flow_->SendAction("updating game");
        d_->updatingGameSent = true;
    }
    AGENT_LOG(
        "gameUpdateProgressed %% Complete[%d], Remaining Bytes[%lld] Total Bytes[%lld], StageCount[%d] "
        "CurrentTotalBytes[%lld]\n",
        int(data.GetProgress()), static_cast<long long>(data.GetTotalRemaining()),
        static_cast<long long>(data.GetTotalDownloadTotal()), data.GetStageCount(),
        static_cast<long long>(data.GetTotalDownloadCurrent()));
    emit flow_->gameUpdateProgressed(data);
    AGENT_LOG("gameIsPlayable [%d]\n", int(r.playable));
    emit flow_->gameIsPlayable(r.playable);
    const int action = d_->automaticAction;
    const int stage = d_->automaticActionStage;
    // Action 1 plays and 2 exits, once the chosen stage is reached and the game is playable. With
    // the single threshold 0.4, stage 1 is reached at 0.4; stage 2 lies just past the list and
    // needs a progress of exactly 1.0.
    if (r.playable && (action == 1 || action == 2) && (stage == 1 || stage == 2)) {
        const size_t i = size_t(stage - 1);
        const bool reached = (i < r.thresholds.size() && r.progress >= r.thresholds[i]) ||
                             (i == r.thresholds.size() && r.progress == 1.0);
        if (reached) flow_->SendAction(action == 1 ? "play requested" : "exit requested");
    }
    AGENT_LOG("IsComplete [%d]\n", int(r.complete));
    // Comes last, so the final progress and the playable state are sent before the action that
    // moves the flow on.
    if (r.complete) {
        AGENT_LOG("emitting update complete\n");
        flow_->SendAction("update complete");
    }
}

// Shows the overall fraction as one bar and does not look at the stage lists. An impeded repair
// goes on, a failed one is skipped at the end, after its signals.
void Handlers::RepairProgress(const UpdateProgressResult& r) {
    const UpdateProgressData data = FlowController::MakeSingleBarData(r.progress);
    emit flow_->showUI();
    emit flow_->repairProgressed(data);
    // Told before the flow moves on: the repair screen hears of its failure only while the flow is
    // in the repair (leaving it disconnects the screen), and from the result thread these signals
    // and the actions below reach the window's thread in the order they are sent.
    const bool failed = !IsImpeded(r.state) && IsFailed(r.state);
    if (IsImpeded(r.state)) {
        emit flow_->updateImpeded(r.GetErrorCode(), Text(r.errorText));
    } else if (failed) {
        emit flow_->updateFailed(r.GetErrorCode(), Text(r.errorText));
    } else {
        emit flow_->updateNotImpeded();
    }
    if (r.complete) {
        flow_->SendAction("repair complete");
        emit flow_->repairCompleted();
    }
    if (failed) flow_->SkipRepair();
}

void Handlers::AgentUpdateProgress(const UpdateProgressResult& r) {
    if (IsImpeded(r.state)) {
        emit flow_->updateImpeded(r.GetErrorCode(), Text(r.errorText));
    } else {
        emit flow_->updateNotImpeded();
    }
    // Completion is tested before the error code, so a finished update counts as ready even if a
    // code is still set.
    if (r.complete) {
        flow_->SendAction("agent ready");
    } else if (IsAgentError(r.GetErrorCode())) {
        emit flow_->showUI();
        flow_->ReportError(FlowController::tr("Failed to update tools."));
    } else if (r.state <= 1003 && r.progress != 0) {
        // The window comes up only when there is progress to show, so a check that finds nothing
        // to do stays out of sight. The limit of 1003 keeps impeded and failed states from drawing
        // a bar.
        emit flow_->showUI();
        emit flow_->toolsPatchText(FlowController::MakeSingleBarData(r.progress),
                                   FlowController::tr("Tools"));
    }
}

// A failure of the launcher's own update does not stop the player: it is logged, and the same
// ready signal goes out as after a success.
void Handlers::LauncherUpdateProgress(const KestrinUpdateProgressResult& r) {
    if (IsImpeded(r.state)) {
        emit flow_->updateImpeded(r.GetErrorCode(), Text(r.errorText));
    } else {
        emit flow_->updateNotImpeded();
    }
    if (r.complete) {
        if (r.updateApplied) {
            WriteLauncherLog("Launcher update complete.\n");
            if (r.criticalUpdate) {
                WriteLauncherLog("Critical update - Restarting.\n");
                // The flag is set before the exit is requested, so it is in place when the program
                // ends. The return skips the ready signal, which would let this run go on with the
                // launcher that is being replaced.
                SetRelaunchFlag(true);
                flow_->RequestExit();
                return;
            }
        }
        emit flow_->kestrinIsReady();
    } else if (IsAgentError(r.GetErrorCode())) {
        emit flow_->showUI();
        // The temporary byte array lives until the end of this statement, so the pointer is valid
        // during the call. It must not be stored for later.
        WriteLauncherLog("Launcher update error occurred: %s...\n",
                         flow_->GetAgentErrorText(r.GetErrorCode(), std::string()).toUtf8().constData());
        emit flow_->kestrinIsReady();
    } else if (r.state <= 1003 && r.progress != 0) {
        emit flow_->showUI();
        emit flow_->toolsPatchText(FlowController::MakeSingleBarData(r.progress), GetCommonLauncherName());
    }
}

}  // namespace

// The place where engine errors from a handler are caught. By the time the catch block runs,
// Dispatch has been left and its lock released, so ReportError is called without that hold.
// Exceptions of other types pass through to the caller.
void FlowController::HandleResult(ResultHandle& result) {
    try {
        Handlers(this, d_.get()).Dispatch(result);
    } catch (const EngineException& e) {
        WriteLauncherLog("EngineException (%d)\n%s\n", e.GetCode(), e.GetMessage().c_str());
        // Code 6 is told as an internal error and all others as a communication error. The exact
        // code and message go to the log alone.
        ReportError(
            e.GetCode() == 6
                ? tr("An internal error occurred, please restart.  If problems persist contact customer "
                     "support.")
                : tr("A communication error occurred, please restart.  If problems persist contact customer "
                     "support."));
    }
}

}  // namespace Kestrin
