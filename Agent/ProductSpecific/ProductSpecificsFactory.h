// The product rules this room builds, handed to the installer by kind.
#pragma once

#include <memory>

#include "Agent/AgentInstaller/Source/Engine/ProductKinds.h"

// The rules of a kind, or null for kinds without a class here yet.
std::unique_ptr<BaseProductSpecific> MakeProductSpecifics(ProductKind kind);

// Installs MakeProductSpecifics as the installer's factory.
void RegisterProductSpecifics();
