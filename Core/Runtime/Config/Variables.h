// The Core's configuration variables: named integer and text settings registered in one
// process-wide registry under their name (letter case ignored). A value is layered: each setting
// layer may hold its own value, the highest layer present is in effect and the null layer holds the
// default. A change of the value in effect calls the variable's change callback, once: the callback
// is taken off the variable while it runs. The registry can write every variable set beyond its
// default as "name[level]=value" lines.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/Basics/Text/CString.h"

class CPath;

// A source of settings; nothing in the game registers one yet.
class SettingLayer {
public:
    explicit SettingLayer(uint32_t level) : level_(level) {}
    virtual ~SettingLayer() = default;
    uint32_t Level() const { return level_; }
    virtual bool IsActive() const { return true; }

private:
    uint32_t level_;
};

void VariableRegisterLayer(SettingLayer* layer);
void VariableUnregisterLayer(SettingLayer* layer);

struct PendingEntry {
    CString text;
    SettingLayer* layer;
    uint16_t level;
};

class CVariable;
using VariableApplier = bool (*)(CVariable* variable, PendingEntry* entry, int mode);

class CVariable {
public:
    static constexpr uint16_t kRegistered = 0x10;
    static constexpr uint16_t kToggleReadsOnly = 0x40;
    static constexpr uint16_t kNotWritten = 0x02;
    static constexpr uint16_t kHiddenLevel = 0xFFFF;

    virtual ~CVariable();
    CVariable(const CVariable&) = delete;
    CVariable& operator=(const CVariable&) = delete;

    const CString& Name() const { return name_; }
    uint32_t NameHash() const { return hash_; }
    uint16_t Flags() const { return flags_; }
    uint16_t Level() const { return level_; }

    virtual bool IsSet() const = 0;
    virtual bool IsInteger() const = 0;
    virtual SettingLayer* const* GetEffectiveLayer() const = 0;
    virtual void FormatDefault(CString& text) const = 0;
    // The registered layers that are active and at most the maximum layer level, in order.
    virtual void CollectLayers(std::vector<SettingLayer*>& layers) const;
    // The layer's value (null: the value in effect); false when the layer holds none.
    virtual bool FormatValue(CString& text, SettingLayer* layer) const = 0;
    virtual void RemoveLayer(SettingLayer* layer) = 0;
    virtual void Reset(SettingLayer* layer) = 0;
    virtual bool SetFromText(TextRange text, SettingLayer* layer, uint32_t flags) = 0;
    virtual bool Toggle(int32_t* value, SettingLayer* layer, uint32_t flags) = 0;

    // Every layer above the maximum level dropped, the last registered first.
    void RemoveHigherLayers();
    bool ApplyPending(int mode);
    std::vector<PendingEntry>& Pending() { return pending_; }

protected:
    CVariable(const char* name, uint16_t flags, uint16_t level, VariableApplier applier,
              uint32_t maxLayerLevel);
    // Pending entries of the layer (all with null) dropped.
    void DropPending(SettingLayer* layer);

    CString name_;
    uint32_t hash_ = 0;
    uint16_t flags_;
    uint16_t level_;
    VariableApplier applier_;
    uint32_t maxLayerLevel_;
    std::vector<PendingEntry> pending_;
};

template <typename T>
class CVariableT : public CVariable {
public:
    using ChangeCallback = void (*)(CVariableT* variable, const T* oldValue);
    using ParseCallback = bool (*)(T* value, TextRange text);
    using FormatCallback = void (*)(CString& text, const T* value);

    CVariableT(const char* name, const T& defaultValue, uint16_t flags = 0, ChangeCallback changed = nullptr,
               uint16_t level = 0, VariableApplier applier = nullptr, uint32_t maxLayerLevel = 0xFFFFFFFF,
               ParseCallback parse = nullptr, FormatCallback format = nullptr);
    ~CVariableT() override;

    const T& Value() const { return value_; }
    // bit 1 (2): apply pending entries after a change; bit 2 (4): drop the layers above the maximum.
    void SetValue(const T& value, SettingLayer* layer, uint32_t flags);
    // The layer's value (null: the value in effect); false when the layer holds none.
    bool GetValue(T& value, SettingLayer* layer) const;

    bool IsSet() const override;
    bool IsInteger() const override;
    SettingLayer* const* GetEffectiveLayer() const override { return &values_.back().layer; }
    void FormatDefault(CString& text) const override;
    bool FormatValue(CString& text, SettingLayer* layer) const override;
    void RemoveLayer(SettingLayer* layer) override;
    void Reset(SettingLayer* layer) override { SetValue(values_.front().value, layer, 3); }
    bool SetFromText(TextRange text, SettingLayer* layer, uint32_t flags) override;
    bool Toggle(int32_t* value, SettingLayer* layer, uint32_t flags) override;

private:
    struct LayerValue {
        T value;
        SettingLayer* layer;
    };
    const LayerValue* Find(SettingLayer* layer) const;
    void Changed(const T& oldValue);

    ChangeCallback changed_;
    ParseCallback parse_;
    FormatCallback format_;
    T value_;
    std::vector<LayerValue> values_;  // ascending layer level, the default first
};

extern template class CVariableT<int32_t>;
extern template class CVariableT<CString>;

bool VariableParseInt(int32_t* value, TextRange text);
bool VariableParseString(CString* value, TextRange text);

void CVariableLock();
void CVariableUnlock();
bool CVariableTryLock(uint32_t milliseconds);

// Writes the set variables: 0, 0x20010020 when the registry stays locked for 10 ms, or the code of
// the failing folder or file step.
uint32_t CVariableWriteAll(const CPath& path, SettingLayer* layer, bool skipUnwritten);
