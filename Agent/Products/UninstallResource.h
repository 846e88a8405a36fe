// /uninstall: the uninstall tasks of products whose record carries a list of uninstall commands.
// DELETE /game/<uid> starts one (through the game resource's uninstall starter); the task waits
// for the product's launch lock, runs each command as an administrator command (here first, then
// through the administrator Agent) and finally removes /game/<uid>. GET /uninstall/<uid> tells
// whether it has ended. The root itself takes no POST.
#pragma once

#include <cstdint>
#include <string>

#include "Agent/Products/GameResource.h"
#include "Agent/Tasks/AsyncTask.h"

namespace Agent {

// The task behind /uninstall/<uid>, on a thread "Uninstall", without the concurrency guard.
class Uninstall : public IAsyncHandler {
public:
    Uninstall(Product* product, Operation* operation);
    ~Uninstall() override;

    int Run() override;
    // A started uninstall runs to its end.
    void OnCancel() override {}
    // {"uninstall_complete": the thread has ended}.
    int32_t GetStatus(::Json::Object& reply) override;
    void SaveConfig(const std::string&, ::Json::Object&) override {}

    // One element of the product's "uninstall" list: its command with "source_uri" (the uid) and
    // "source_root" (the product's install folder, the only folder its paths may lie in) set in
    // the command's arguments, run here first and through the administrator Agent when that
    // fails. False when the element names no administrator command (it is skipped).
    static bool RunCommand(const ::Json::Element& element, const std::string& uid,
                           const std::string& installFolder);

private:
    ProductRef product_;
    // Kind 6, held until the commands have run and the product is gone.
    Vexmoor::Jobs::RefPtr<Operation> operation_;
};

class UninstallRootResource : public BaseRootResource {
public:
    using BaseRootResource::BaseRootResource;
    const char* GetTypeName() const override { return "uninstallroot"; }
    void OnPost(const RequestContext& context, JsonReply& reply) override;

    // Creates the task with the operation, publishes it as /uninstall/<uid> (persistent) and
    // starts it whether or not the resource could be added; true when it was added.
    bool StartUninstall(Operation& operation, Product& product);
};

}  // namespace Agent
