/*
 * Keeps the process-wide list of variables and setting layers behind one lock, and works out which
 * of a variable's values is in effect. A variable enters the list in its constructor and leaves it
 * in its destructor; the list is created on first use and deleted when the last variable is gone.
 * Text, toggles and resets all end in SetValue, which places the value by layer level, takes the
 * last entry as the value in effect and then reports a change. Methods call one another with the
 * lock held, so the lock has to be one its owner can take again. The writer holds it from choosing
 * the variables until the file is closed.
 */
#include "Core/Runtime/Config/Variables.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "Core/Basics/Error/ErrorCodes.h"
#include "Core/Basics/Hash/TextHash.h"
#include "Core/Basics/Path/CPath.h"
#include "Core/Basics/Text/TextSearch.h"
#include "Core/Basics/Util/CoreSort.h"
#include "Core/Runtime/File/CFile.h"
#include "System/Lock/Mutex.h"

namespace {

// The process-wide variable registry: the registered variables and setting layers.
struct VariableRegistry {
    std::vector<CVariable*> variables;
    std::vector<SettingLayer*> layers;
};

// The mutex lives for the process: variables of static objects lock it at exit, and a thread
// waiting on it must never find it freed. The registry itself goes when its last variable does.
Vexmoor::Lock::Mutex* RegistryMutex() {
    // A local static is initialized once even when threads race here, so no caller gets the
    // pointer before InitMutex has run.
    static Vexmoor::Lock::Mutex* const mutex = [] {
        static Vexmoor::Lock::Mutex storage;
        Vexmoor::Lock::InitMutex(&storage);
        return &storage;
    }();
    return mutex;
}

// Null while no variable exists and nobody holds the lock. Read and changed under the registry
// mutex.
VariableRegistry* g_registry = nullptr;
// How many times the holding thread has taken the lock. Also guarded by the mutex, so it needs no
// atomic.
int g_depth = 0;

VariableRegistry& TheRegistry() {
    if (g_registry == nullptr) g_registry = new VariableRegistry;
    return *g_registry;
}

// Declare it first in a scope: it is then destroyed last, after the final use of a registry that
// the unlock may delete.
struct Held {
    Held() { CVariableLock(); }
    ~Held() { CVariableUnlock(); }
};

uint32_t LevelOf(const SettingLayer* layer) {
    return layer ? layer->Level() : 0;
}

bool Same(int32_t a, int32_t b) {
    return a == b;
}
// Compares bytes, so texts that differ in letter case alone count as a change. The lengths must
// match before memcmp may read that many bytes.
bool Same(const CString& a, const CString& b) {
    return a.Length() == b.Length() && std::memcmp(a.Text(), b.Text(), a.Length()) == 0;
}

void FormatInt(CString& text, const int32_t* value) {
    text.AppendInt(*value);
}
void FormatString(CString& text, const CString* value) {
    text.Append(value->Range());
}

// The parser and formatter used when a constructor is given none. A type without a specialization
// below does not compile.
template <typename T>
struct Defaults;
template <>
struct Defaults<int32_t> {
    static constexpr auto parse = &VariableParseInt;
    static constexpr auto format = &FormatInt;
};
template <>
struct Defaults<CString> {
    static constexpr auto parse = &VariableParseString;
    static constexpr auto format = &FormatString;
};

}  // namespace

void CVariableLock() {
    Vexmoor::Lock::Lock(RegistryMutex());
    ++g_depth;
    // Creates the registry if needed, so it exists for as long as the lock is held.
    TheRegistry();
}

void CVariableUnlock() {
    // Only the outermost unlock may delete the registry, since outer scopes can still hold
    // references into it. The variable list alone decides; the layer list goes with it.
    if (--g_depth == 0 && g_registry != nullptr && g_registry->variables.empty()) {
        delete g_registry;
        g_registry = nullptr;
    }
    Vexmoor::Lock::Unlock(RegistryMutex());
}

// After true the caller owes one CVariableUnlock; after false it holds nothing and must not
// unlock.
bool CVariableTryLock(uint32_t milliseconds) {
    if (Vexmoor::Lock::TryLockFor(milliseconds, RegistryMutex()) == nullptr) return false;
    ++g_depth;
    TheRegistry();
    return true;
}

void VariableRegisterLayer(SettingLayer* layer) {
    Held held;
    TheRegistry().layers.push_back(layer);
}

// Variables keep their values for this layer and its pointer, whose level SetValue may read later.
// Call RemoveLayer on them before the layer is destroyed.
void VariableUnregisterLayer(SettingLayer* layer) {
    Held held;
    auto& layers = TheRegistry().layers;
    layers.erase(std::remove(layers.begin(), layers.end(), layer), layers.end());
}

bool VariableParseInt(int32_t* value, TextRange text) {
    uint32_t parsed = 0;
    // The value is stored even when the text was not wholly a number, so callers have to check the
    // answer before using it.
    const bool whole = TextParseInt(text, &parsed);
    *value = int32_t(parsed);
    return whole;
}

bool VariableParseString(CString* value, TextRange text) {
    value->Set(text);
    return true;
}

CVariable::CVariable(const char* name, uint16_t flags, uint16_t level, VariableApplier applier,
                     uint32_t maxLayerLevel)
    : name_(name), flags_(flags), level_(level), applier_(applier), maxLayerLevel_(maxLayerLevel) {
    TextHashNoCase(&hash_, name_.Range());
    Held held;
    TheRegistry().variables.push_back(this);
    flags_ |= kRegistered;
}

CVariable::~CVariable() {
    Held held;
    pending_.clear();
    flags_ &= uint16_t(~kRegistered);
    auto& variables = TheRegistry().variables;
    variables.erase(std::remove(variables.begin(), variables.end(), this), variables.end());
}

// Appends to the list without clearing it, in order of registration.
void CVariable::CollectLayers(std::vector<SettingLayer*>& layers) const {
    Held held;
    for (SettingLayer* layer : TheRegistry().layers)
        if (layer != nullptr && layer->IsActive() && layer->Level() <= maxLayerLevel_)
            layers.push_back(layer);
}

void CVariable::RemoveHigherLayers() {
    Held held;
    // Works on a copy, because RemoveLayer can run a change callback, and that callback may
    // register or unregister layers.
    const std::vector<SettingLayer*> layers = TheRegistry().layers;
    for (auto it = layers.rbegin(); it != layers.rend(); ++it)
        if (*it != nullptr && (*it)->Level() > maxLayerLevel_) RemoveLayer(*it);
}

void CVariable::DropPending(SettingLayer* layer) {
    pending_.erase(
        std::remove_if(pending_.begin(), pending_.end(),
                       [layer](const PendingEntry& e) { return layer == nullptr || e.layer == layer; }),
        pending_.end());
}

// Hands pending entries below the variable's own level to the applier. With level 3 and entries at
// 1, 2 and 3, mode 0 offers the one at 2 and leaves the list alone, answering false if there is
// none; any other mode offers 1 and 2, then drops 3. The applier runs while the list is walked, so
// it must not add or remove entries.
bool CVariable::ApplyPending(int mode) {
    Held held;
    if (applier_ == nullptr) return true;
    const VariableApplier applier = applier_;
    // Taken off during the calls, so a nested ApplyPending, for example from a SetValue in the
    // applier, returns at once.
    applier_ = nullptr;
    bool answer = false;
    if (mode != 0) {
        answer = true;
        std::vector<PendingEntry> kept;
        for (PendingEntry& entry : pending_)
            if (entry.level < level_) {
                // The applier stands left of the &&, so later entries are still offered after one
                // has failed.
                answer = applier(this, &entry, mode) && answer;
                // Copied after the call, so what the applier changed in the entry is kept.
                kept.push_back(entry);
            }
        pending_ = std::move(kept);
    } else {
        PendingEntry* best = nullptr;
        for (PendingEntry& entry : pending_)
            if (entry.level < level_ && (best == nullptr || entry.level > best->level)) best = &entry;
        if (best != nullptr) answer = applier(this, best, 0);
    }
    applier_ = applier;
    return answer;
}

template <typename T>
CVariableT<T>::CVariableT(const char* name, const T& defaultValue, uint16_t flags, ChangeCallback changed,
                          uint16_t level, VariableApplier applier, uint32_t maxLayerLevel,
                          ParseCallback parse, FormatCallback format)
    : CVariable(name, flags, level, applier, maxLayerLevel),
      changed_(changed),
      parse_(parse ? parse : Defaults<T>::parse),
      format_(format ? format : Defaults<T>::format),
      value_(defaultValue) {
    // A text default passes through the parser too, so a custom parser shapes it just like a text
    // set later.
    if constexpr (std::is_same_v<T, CString>) {
        CString parsed;
        parse_(&parsed, defaultValue.Range());
        value_ = parsed;
    }
    // Entry 0 is the default with the null layer and is never removed. That is why searches start
    // at 1 and back() is always valid.
    values_.push_back({value_, nullptr});
}

template <typename T>
CVariableT<T>::~CVariableT() = default;

template <typename T>
const typename CVariableT<T>::LayerValue* CVariableT<T>::Find(SettingLayer* layer) const {
    for (size_t i = 1; i < values_.size(); ++i)
        if (values_[i].layer == layer) return &values_[i];
    return nullptr;
}

template <typename T>
void CVariableT<T>::Changed(const T& oldValue) {
    if (Same(value_, oldValue) || changed_ == nullptr) return;
    // Taken off for the call, so a change the callback makes itself does not call it again.
    const ChangeCallback callback = changed_;
    changed_ = nullptr;
    callback(this, &oldValue);
    changed_ = callback;
}

template <typename T>
void CVariableT<T>::SetValue(const T& value, SettingLayer* layer, uint32_t flags) {
    Held held;
    // An unchanged value without a layer ends here, before the flags are looked at.
    if (layer == nullptr && Same(value, value_)) return;
    std::vector<SettingLayer*> targets;
    if (layer != nullptr)
        targets.push_back(layer);
    else
        CollectLayers(targets);
    if (flags & 4) RemoveHigherLayers();
    const LayerValue* own = layer ? Find(layer) : nullptr;
    // A copy, since the entry it comes from may be overwritten or moved below.
    const T oldValue = own ? own->value : value_;

    // Merges the targets into the stored values in one forward pass, which needs the targets in
    // ascending level. With the default 1 and 20 at level 8, setting 10 at level 2 inserts before
    // the 20: the list becomes 1, 10, 20 and 20 stays in effect. Targets left over go to the end.
    // With no targets nothing is stored.
    size_t target = 0;
    for (size_t i = 1; i < values_.size() && target < targets.size(); ++i) {
        if (values_[i].layer == targets[target]) {
            values_[i].value = value;
            ++target;
        } else if (LevelOf(targets[target]) < LevelOf(values_[i].layer)) {
            values_.insert(values_.begin() + long(i), LayerValue{value, targets[target]});
            ++target;
        }
    }
    for (; target < targets.size(); ++target) values_.push_back({value, targets[target]});
    value_ = values_.back().value;
    if (!Same(value_, oldValue)) {
        Changed(oldValue);
        if (flags & 2) ApplyPending(1);
    }
}

template <typename T>
bool CVariableT<T>::GetValue(T& value, SettingLayer* layer) const {
    Held held;
    if (layer == nullptr) {
        value = value_;
        return true;
    }
    if (const LayerValue* own = Find(layer)) {
        value = own->value;
        return true;
    }
    // The value in effect is handed out even with false, unlike FormatValue, which leaves the text
    // untouched.
    value = value_;
    return false;
}

template <typename T>
bool CVariableT<T>::IsSet() const {
    return values_.size() > 1 || !pending_.empty();
}

template <typename T>
bool CVariableT<T>::IsInteger() const {
    return std::is_same_v<T, int32_t>;
}

template <typename T>
void CVariableT<T>::FormatDefault(CString& text) const {
    format_(text, &values_.front().value);
}

template <typename T>
bool CVariableT<T>::FormatValue(CString& text, SettingLayer* layer) const {
    Held held;
    if (layer == nullptr) {
        format_(text, &value_);
        return true;
    }
    const LayerValue* own = Find(layer);
    if (own == nullptr) return false;
    format_(text, &own->value);
    return true;
}

template <typename T>
void CVariableT<T>::RemoveLayer(SettingLayer* layer) {
    Held held;
    // Pending entries go as well; otherwise IsSet would still report the variable as set.
    DropPending(layer);
    const LayerValue* own = layer ? Find(layer) : nullptr;
    const T oldValue = own ? own->value : value_;
    // Starts past the default, so a null layer removes everything else and the default takes
    // effect again.
    values_.erase(
        std::remove_if(values_.begin() + 1, values_.end(),
                       [layer](const LayerValue& v) { return layer == nullptr || v.layer == layer; }),
        values_.end());
    value_ = values_.back().value;
    Changed(oldValue);
}

template <typename T>
bool CVariableT<T>::SetFromText(TextRange text, SettingLayer* layer, uint32_t flags) {
    T value{};
    const bool parsed = parse_(&value, text);
    if constexpr (std::is_same_v<T, int32_t>) {
        // Applies to every text that is not wholly a number: "12x" gives 1, not 12. An integer
        // variable therefore never refuses a text.
        if (!parsed) value = 1;  // a bare switch means on
    } else {
        if (!parsed) return false;
    }
    SetValue(value, layer, flags);
    return true;
}

template <typename T>
bool CVariableT<T>::Toggle(int32_t* value, SettingLayer* layer, uint32_t flags) {
    if constexpr (std::is_same_v<T, int32_t>) {
        Held held;
        // Flips the value in effect, not the layer's own: 0 becomes 1 and anything else, such as
        // 5, becomes 0.
        if (!(flags_ & kToggleReadsOnly)) SetValue(value_ == 0 ? 1 : 0, layer, flags);
        if (value == nullptr) return true;
        if (layer == nullptr) {
            *value = value_;
            return true;
        }
        const LayerValue* own = Find(layer);
        *value = own ? own->value : value_;
        // False when the layer holds no value, though the output was still filled with the one in
        // effect.
        return own != nullptr;
    } else {
        (void)value;
        (void)layer;
        (void)flags;
        return false;
    }
}

// The template bodies live in this file, so another value type needs its own instantiation here.
template class CVariableT<int32_t>;
template class CVariableT<CString>;

namespace {

// The sorted elements are themselves pointers, so each argument points to a CVariable pointer.
int ByNameNoCase(const void* a, const void* b) {
    const CVariable* x = *static_cast<CVariable* const*>(a);
    const CVariable* y = *static_cast<CVariable* const*>(b);
    return TextCompare(x->Name().Range(), y->Name().Range(), 0);
}

// One output line. A variable can give several: its value and each of its pending entries.
struct Line {
    CString text;
    uint16_t level;
};

}  // namespace

uint32_t CVariableWriteAll(const CPath& path, SettingLayer* layer, bool skipUnwritten) {
    // Gives up before the file is touched, so an earlier file stays as it was.
    if (!CVariableTryLock(10)) return e_errorIdTimeout;
    std::vector<CVariable*> chosen;
    for (CVariable* variable : TheRegistry().variables)
        if (variable->IsSet() && !(skipUnwritten && (variable->Flags() & CVariable::kNotWritten)))
            chosen.push_back(variable);
    if (!chosen.empty()) CoreSort(chosen.data(), chosen.size(), sizeof(CVariable*), &ByNameNoCase);

    CString text;
    for (CVariable* variable : chosen) {
        std::vector<Line> lines;
        // The hidden level holds back the variable's own value but not its pending entries.
        if (variable->Level() != CVariable::kHiddenLevel) {
            CString value;
            if (variable->FormatValue(value, layer)) lines.push_back({value, variable->Level()});
        }
        for (const PendingEntry& entry : variable->Pending())
            if (layer == nullptr || entry.layer == layer) lines.push_back({entry.text, entry.level});
        // Stable, so at equal levels the variable's own value stays ahead of pending entries, and
        // those keep their order.
        std::stable_sort(lines.begin(), lines.end(),
                         [](const Line& a, const Line& b) { return a.level < b.level; });
        for (const Line& line : lines) {
            text.Append(variable->Name().Range());
            // Level 3 gives "A[3]=text"; level 0 gives plain "b=2".
            if (line.level != 0 && line.level != CVariable::kHiddenLevel) {
                text.Append("[");
                text.AppendUInt32(line.level);
                text.Append("]");
            }
            text.Append("=");
            text.Append(line.text.Range());
            text.Append("\r\n");
        }
    }

    // Made with its folders and written through the file layer, like every game file.
    CFile file;
    uint32_t flags = kFileCreate | kFileWrite;
    uint32_t result = file.Open(path.View(), &flags, nullptr);
    // With no lines to write the file is still opened, and success is still the answer.
    if (result == e_success && text.Length() != 0) {
        uint64_t count = text.Length();
        result = file.Write(text.Text(), &count);
    }
    file.Close();
    CVariableUnlock();
    return result;
}
