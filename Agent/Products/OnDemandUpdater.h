// The handler behind /install/<uid>: in install mode it holds the installation form, answers
// every POST with the open form until the client finalizes it, then runs the installer task and,
// when that completes, publishes the product under /game and writes its marker file. Its stored
// configuration is the task's "config" in agent.db while it has not started, so a restarted Agent
// rebuilds the form.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "Agent/Products/GameResource.h"
#include "Agent/Products/Installer.h"
#include "Agent/Products/InstallerHandshaking.h"
#include "Agent/Tasks/AsyncTask.h"
#include "Shared/Json/Json.h"

namespace Agent {

class OnDemandUpdater : public IAsyncHandler, private UpdateListener {
public:
    // Kinds of run: 0 not configured, 1 install, 3 install of a "patch on demand" product.
    static constexpr int32_t kNotConfigured = 0;
    static constexpr int32_t kInstall = 1;
    static constexpr int32_t kInstallOnDemand = 3;

    // Install mode, for a product uid.
    explicit OnDemandUpdater(const std::string& uid);
    ~OnDemandUpdater() override;

    int Run() override;
    void OnCancel() override;
    int32_t GetStatus(::Json::Object& reply) override;
    // The form exchange: 400 without a usable "update_method" on the first post, 201 while the
    // form is not ready, else 200.
    int32_t Configure(const ::Json::Element* body, ::Json::Object& reply) override;
    bool ShouldStart(::Json::Object& reply) override;
    void SaveConfig(const std::string& name, ::Json::Object& object) override;
    const char* GetTypeName() const override { return "install"; }

    int32_t GetKind() const { return kind_; }

private:
    void OnError(int32_t source, int32_t code) override;
    void OnImpediment(int32_t source, int32_t code) override;
    void OnProgress(int32_t source, int32_t section, int64_t value) override;
    void OnInitialized(int32_t source, const std::vector<int64_t>& sections, double speed) override;
    void OnSectionComplete(int32_t source, int32_t section) override;
    void OnComplete(int32_t source) override;
    // Publishes the product and writes its marker; false when either fails.
    bool CompleteInstallation();

    std::recursive_mutex formLock_;
    std::string uid_;
    int32_t kind_ = kNotConfigured;
    ProductRef product_;
    std::unique_ptr<InstallerHandshaking> form_;
    ::Json::Object config_;
    Vexmoor::Jobs::RefPtr<Installer> installer_;

    std::mutex statusLock_;
    int32_t state_ = 1000;
    int32_t error_ = 0;
    int32_t impediment_ = 0;
    int64_t progressValue_ = 0;
    uint64_t remaining_ = 0;
    uint32_t rate_ = 0;
};

}  // namespace Agent
