/*
 * Passes each event on to the registered listeners, to the install handler of its uid, or to both.
 * Several events about games are dropped when the uid is one of the launcher's own, while errors,
 * progress, game data, operation status and the game list go through for every uid. Calls run on
 * the thread that reports the event, as long as NotifyListeners is not overridden.
 */
#include "Bootstrapper/AgentClient/Events.h"

namespace Agent {
inline namespace Client {

namespace {

// The launcher's own products, whose progress the Bootstrapper's front end does not show.
bool IsLauncher(const std::string& uid) {
    // Covers "client" and its suffixed forms in any case: "client_beta" is held back, "clientx" is
    // not.
    return IsAnyClientUid(uid.c_str());
}

}  // namespace

void ForwardingEvents::OnError(const AgentErrorData& error) {
    // The lambda captures by value, here and below, because NotifyListeners is virtual: an
    // override may run the call after this method's arguments are gone.
    NotifyListeners([error](AgentListener* l) { l->OnError(error); });
}
void ForwardingEvents::OnErrorCleared(const std::string& uid, int code) {
    NotifyListeners([uid, code](AgentListener* l) { l->OnErrorCleared(uid, code); });
}
void ForwardingEvents::OnInstallProgress(const std::string& uid,
                                         const Scoped<InstallProgressInfo>& progress) {
    NotifyListeners([uid, progress](AgentListener* l) { l->OnInstallProgress(uid, progress); });
}
void ForwardingEvents::OnBackfillProgress(const std::string& uid,
                                          const Scoped<BackfillProgressInfo>& progress) {
    NotifyListeners([uid, progress](AgentListener* l) { l->OnBackfillProgress(uid, progress); });
}
void ForwardingEvents::OnGameData(const std::string& uid, const Scoped<GameData>& game) {
    NotifyListeners([uid, game](AgentListener* l) { l->OnGameData(uid, game); });
}
void ForwardingEvents::OnGameBecamePlayable(const std::string& uid) {
    if (IsLauncher(uid)) return;
    NotifyListeners([uid](AgentListener* l) { l->OnGameBecamePlayable(uid); });
}
void ForwardingEvents::OnVersion(const std::string& uid, const std::string& version) {
    if (IsLauncher(uid)) return;
    NotifyListeners([uid, version](AgentListener* l) { l->OnVersion(uid, version); });
}
void ForwardingEvents::OnInstallAccepted(const std::string& uid) {
    // The handler hears of it before the listeners do. A uid without a handler gives null, and
    // then only the listeners are told.
    if (InstallHandler* handler = FindInstallHandler(uid)) handler->OnInstallAccepted();
    NotifyListeners([uid](AgentListener* l) { l->OnInstallAccepted(uid); });
}
void ForwardingEvents::OnOperationStatus(const std::string& uid, AgentOpType type, OperationStatus status) {
    NotifyListeners([uid, type, status](AgentListener* l) { l->OnOperationStatus(uid, type, status); });
}
void ForwardingEvents::OnInstallStarted(const std::string& uid, bool newInstall) {
    if (IsLauncher(uid)) return;
    NotifyListeners([uid, newInstall](AgentListener* l) { l->OnInstallStarted(uid, newInstall); });
}
void ForwardingEvents::OnInstallComplete(const std::string& uid, const std::string& version,
                                         bool newInstall) {
    // Must come before the IsLauncher test, which is true for "client" as well and would swallow
    // the event. "CLIENT" with version "1.2" becomes OnLauncherInstallComplete("client", "1.2"),
    // "client_beta" is dropped below, and "wow" reaches OnInstallComplete without its version.
    if (IsClientUid(uid.c_str())) {
        // The exact text "client": the forwarded uid is that text, whatever case the event had.
        NotifyListeners([version](AgentListener* l) { l->OnLauncherInstallComplete("client", version); });
        return;
    }
    if (IsLauncher(uid)) return;
    NotifyListeners([uid, newInstall](AgentListener* l) { l->OnInstallComplete(uid, newInstall); });
}
void ForwardingEvents::OnInstallFailed(const std::string& uid, bool newInstall) {
    // Unlike completion, a failure has no launcher callback, so one for "client" itself ends here
    // too.
    if (IsLauncher(uid)) return;
    NotifyListeners([uid, newInstall](AgentListener* l) { l->OnInstallFailed(uid, newInstall); });
}
void ForwardingEvents::OnInstallStateChanged(const std::string& uid) {
    if (IsLauncher(uid)) return;
    NotifyListeners([uid](AgentListener* l) { l->OnInstallStateChanged(uid); });
}
void ForwardingEvents::OnBackfillStarted(const std::string& uid) {
    if (IsLauncher(uid)) return;
    NotifyListeners([uid](AgentListener* l) { l->OnBackfillStarted(uid); });
}
void ForwardingEvents::OnBackfillComplete(const std::string& uid) {
    if (IsLauncher(uid)) return;
    NotifyListeners([uid](AgentListener* l) { l->OnBackfillComplete(uid); });
}
void ForwardingEvents::OnFormRequired(const std::string& uid, const Scoped<InstallForm>& form) {
    // The form goes to the handler alone; with none registered for the uid it is dropped and
    // listeners are not told.
    if (InstallHandler* handler = FindInstallHandler(uid)) handler->OnFormRequired(form);
}
void ForwardingEvents::OnBlobUrlRequired(const std::string& uid) {
    if (InstallHandler* handler = FindInstallHandler(uid)) handler->OnBlobUrlRequired(uid);
}
void ForwardingEvents::OnGameNotInstalled(const std::string& uid) {
    NotifyListeners([uid](AgentListener* l) { l->OnGameNotInstalled(uid); });
}
void ForwardingEvents::OnGameList(const std::vector<std::string>& uids) {
    // The list is handed over whole, with any launcher uids still in it.
    NotifyListeners([uids](AgentListener* l) { l->OnGameList(uids); });
}

}  // namespace Client
}  // namespace Agent
