#include "Core/Basics/Util/PropertyClass.h"

#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "Core/Basics/Memory/Mem.h"

namespace {

CPropertyClassRecord g_rootRecord;
bool g_rootRegistered = false;
int g_rootRegistrations = 0;
CRTTIManager* g_manager = nullptr;

CPropertiesBaseObject* MakeRoot() {
    return new CPropertiesBaseObject;
}

void FreeRootNode(void*) {
    MemFree(g_rootRecord.node);
    g_rootRecord.node = nullptr;
}

}  // namespace

extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* dso);
extern "C" void* __dso_handle;

void PropertyClassRegister(CPropertyClassRecord* record, const char* name, uint32_t value,
                           CPropertiesBaseObject* (*factory)()) {
    std::strncpy(record->name, name, sizeof record->name - 1);
    record->name[sizeof record->name - 1] = '\0';
    record->value = value;
    record->factory = factory;
    record->node = static_cast<CPropertyClassNode*>(MemAlloc(sizeof(CPropertyClassNode), kMemZeroFill));
    record->node->record = record;
}

CPropertyClassRecord* CPropertiesBaseObject::GetClass() {
    return RegisterRootClass();
}

CPropertyClassRecord* CPropertiesBaseObject::RegisterRootClass() {
    if (!g_rootRegistered) {
        g_rootRegistered = true;
        ++g_rootRegistrations;
        // The compiler's name of the type, its leading length digits skipped.
        const char* name = typeid(CPropertiesBaseObject).name();
        while (*name >= '0' && *name <= '9') ++name;
        PropertyClassRegister(&g_rootRecord, name, 0, &MakeRoot);
        __cxa_atexit(&FreeRootNode, nullptr, &__dso_handle);
    }
    return &g_rootRecord;
}

int CPropertiesBaseObject::RootRegistrations() {
    return g_rootRegistrations;
}

CRTTIManager* CRTTIManager::Get() {
    if (g_manager == nullptr) g_manager = new CRTTIManager;
    return g_manager;
}

void CRTTIManager::TearDown() {
    delete g_manager;
    g_manager = nullptr;
}

bool CRTTIManager::Exists() {
    return g_manager != nullptr;
}

CRTTIManager::~CRTTIManager() {
    for (uint32_t i = 0; i < count_; ++i) MemFree(lists_[i]);
    MemFree(lists_);
}
