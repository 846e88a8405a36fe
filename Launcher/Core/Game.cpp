#include "Launcher/Core/Game.h"

#include <QString>

namespace Kestrin {

namespace {

std::mutex g_registryLock;
GameRegistry* g_registry = nullptr;
ProductSpecificFactory g_factory;

}  // namespace

void SetProductSpecificFactory(const ProductSpecificFactory& factory) {
    std::lock_guard<std::mutex> hold(g_registryLock);
    g_factory = factory;
}

GameRegistry& GameRegistry::Instance() {
    std::lock_guard<std::mutex> hold(g_registryLock);
    if (!g_registry) g_registry = new GameRegistry();
    return *g_registry;
}

void GameRegistry::Teardown() {
    GameRegistry* registry;
    {
        std::lock_guard<std::mutex> hold(g_registryLock);
        registry = g_registry;
        g_registry = nullptr;
    }
    delete registry;
}

GameRegistry::~GameRegistry() {
    ProductSpecificFactory factory;
    {
        std::lock_guard<std::mutex> hold(g_registryLock);
        factory = g_factory;
    }
    for (auto& [code, game] : games_) {
        if (game->productSpecific && factory.destroy) factory.destroy(game->productSpecific);
        game->productSpecific = nullptr;
    }
}

Game* GameRegistry::GetGame(const std::string& productCode) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = games_.find(productCode);
    if (found != games_.end()) return found->second.get();
    auto game = std::make_unique<Game>(productCode);
    ProductSpecificFactory factory;
    {
        std::lock_guard<std::mutex> holdFactory(g_registryLock);
        factory = g_factory;
    }
    if (factory.create) game->productSpecific = factory.create(QString::fromStdString(productCode));
    Game* made = game.get();
    games_.emplace(productCode, std::move(game));
    return made;
}

Game* GameRegistry::GetCurrentGame() {
    return GetGame(GetCurrentProductCode());
}

std::string GameRegistry::GetCurrentProductCode() const {
    std::lock_guard<std::mutex> hold(lock_);
    return currentProductCode_;
}

void GameRegistry::SetCurrentProductCode(const std::string& code) {
    std::lock_guard<std::mutex> hold(lock_);
    currentProductCode_ = code;
}

Game* GetCurrentGame() {
    return GameRegistry::Instance().GetCurrentGame();
}

BaseProductSpecific* GetCurrentProductSpecific() {
    return GetCurrentGame()->productSpecific;
}

}  // namespace Kestrin
