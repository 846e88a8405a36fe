// The launcher's readers of the Agent's replies over any JSON: each fills its result or leaves it;
// only the options reader and the progress reader's requirements may refuse, with their own error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Launcher/AgentClient/InstallReaders.h"
#include "Launcher/AgentClient/Readers.h"
#include "Shared/Json/Json.h"

// One input is parsed once and the resulting object goes to the readers in turn, each filling a
// result of its own. Nothing checks the results, so a run fails only through a crash, a sanitizer
// report or an exception that leaves the function.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    // The explicit length keeps zero bytes inside the text, so they reach the parser too.
    const std::string text(reinterpret_cast<const char*>(data), size);
    Json::Element element;
    // Parsing is tested first, so a failed parse never has its element queried. A valid top-level
    // array such as [1] also stops here.
    if (!Json::Parse(text, element) || !element.IsObject()) return 0;
    const Json::Object& reply = element.AsObject();
    Kestrin::Command command;
    command.uid = "T2";

    Kestrin::UpdateProgressResult progress(command);
    // Each refusal is caught on its own, so a reply refused here still reaches the options reader
    // and those after it.
    try {
        Kestrin::ReadUpdateProgressReply(reply, progress);
    } catch (const Kestrin::JsonAccessError&) {
    }
    Kestrin::GetOptionsResult options(command);
    try {
        Kestrin::ReadOptionsReply(reply, options);
    } catch (const Kestrin::JsonAccessError&) {
    }
    // No try from here on: an exception from one of these readers ends the run as a failure.
    Kestrin::VersionResult version(command);
    Kestrin::ReadVersionReply(reply, version);
    Kestrin::CommandResult started(command);
    Kestrin::ReadTaskStartReply(reply, started);
    Kestrin::LaunchResult launch(command);
    Kestrin::ReadLaunchReply(reply, launch);
    Kestrin::BackfillProgressResult backfill(command);
    Kestrin::ReadBackfillProgressReply(reply, backfill);
    Kestrin::AgentPresentResult present(command);
    Kestrin::ReadAgentPresentReply(reply, present);

    Kestrin::InstallTicketResult ticket(command);
    // The same reply is read with the last argument true, then false, so one input exercises both
    // settings.
    Kestrin::ReadInstallReply(reply, ticket, true);
    Kestrin::InstallResult install(command);
    Kestrin::ReadInstallReply(reply, install, false);
    Kestrin::GamePresentResult game(command);
    Agent::ParseGameData(reply, game);
    Kestrin::KestrinInfoResult info(command);
    Kestrin::ReadKestrinInfoReply(reply, info);
    Kestrin::ConnectionInfoResult connection(command);
    Kestrin::ReadConnectionInfoReply(reply, connection);
    Kestrin::KestrinUpdateProgressResult launcherUpdate(command);
    Kestrin::ReadKestrinUpdateReply(reply, launcherUpdate);
    return 0;
}
