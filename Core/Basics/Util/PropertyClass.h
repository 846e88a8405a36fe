// The property-class records of the Core's type system, and its root class.
#pragma once

#include <cstdint>

class CPropertiesBaseObject;

struct CPropertyClassRecord;
struct CPropertyClassNode {
    CPropertyClassRecord* record;
    void* reserved[2];
};

struct CPropertyClassRecord {
    char name[64];
    uint32_t value;
    CPropertiesBaseObject* (*factory)();
    CPropertyClassNode* node;
};

// Copies the name (cut to 63 characters), stores value and factory and makes the hierarchy node.
void PropertyClassRegister(CPropertyClassRecord* record, const char* name, uint32_t value,
                           CPropertiesBaseObject* (*factory)());

class CPropertiesBaseObject {
public:
    virtual ~CPropertiesBaseObject() = default;
    virtual CPropertyClassRecord* GetClass();
    // Registers the root class once, however many units ask; its record.
    static CPropertyClassRecord* RegisterRootClass();
    // How many times the root class's record was filled (once).
    static int RootRegistrations();
};

// The type-registry manager, created on demand and torn down by the last Core release.
class CRTTIManager {
public:
    static CRTTIManager* Get();
    static void TearDown();
    static bool Exists();
    virtual ~CRTTIManager();

private:
    CRTTIManager() = default;
    uint32_t count_ = 0, capacity_ = 0, growth_ = 64;
    void** lists_ = nullptr;
};
