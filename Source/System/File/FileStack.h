// The process-wide file-operation stack. A layer is a table of 32 operation
// slots; the dispatcher walks the stack from the top and hands a request to
// the first layer that fills the request's slot. A stack is named by a cell
// that holds its top layer; every call that returns a layer in a cell has added
// one reference, which the caller drops with ReleaseLayerRef.
#pragma once

#include <atomic>
#include <cstdint>

#include "System/File/FileTypes.h"

namespace Vexmoor::File {

struct StackLayer;

// A reference cell: holds one counted reference on a layer (or nothing).
struct LayerCell {
    StackLayer* layer = nullptr;
};

// An operation entry: `cursor` is the cell through which the dispatcher
// reached this layer (cursor->layer is the layer itself).
using Operation = bool (*)(LayerCell* cursor, FileRequest* request);

struct OperationTable {
    Operation entries[SlotCount];
    // Bit n set: the entry of slot n sends every request whose handle no layer
    // claimed (IsClaimedHandle) to the layers below, unchanged, and does
    // nothing else for it. The walk then goes past the layer for such a
    // request without calling the entry, so a layer that only serves its own
    // handles costs the others nothing.
    std::uint32_t passUnclaimed = 0;
};

struct StackLayer {
    // First field: a layer read as a cell holds the layer below it.
    LayerCell next;
    // The table's passUnclaimed, copied with the entries (beside the link
    // that the walk reads too): whoever changes a marked entry of this copy
    // clears its bit.
    std::uint32_t passUnclaimed;
    Operation operations[SlotCount];
    const OperationTable* sourceTable;
    std::atomic<std::int32_t> refCount;
};

// Tables of this module. Initial: every slot installs the real chain on first
// use. Terminal: every slot answers false, Shutdown answers true.
extern const OperationTable FileStack_Initial;
extern const OperationTable FileStack_Terminal;

// Runs the request on the stack named by the cell: false when no layer fills
// the slot or the handling layer answers false. Sets no error itself.
bool Dispatch(LayerCell* stack, FileRequest* request);

// From inside an operation: runs the request on the layers below the cursor's layer.
bool DispatchBelow(LayerCell* cursor, FileRequest* request);

// Dispatch on the process-wide stack (the root cell): what every public call uses.
bool DispatchOnRoot(FileRequest* request);

// The root cell of the process-wide stack. Its content is created on first
// use; read it through GetStack (or dispatch on it), never directly.
LayerCell* GetStackRoot();

// `out` gets the current top of the process-wide stack with one reference.
LayerCell* GetStack(LayerCell* out);

// `out` gets the layer right below the streaming layer when the process-wide
// stack has one, else the top of the stack; one reference either way.
LayerCell* GetStackBelowStreaming(LayerCell* out);

// A new layer with no next layer, a copy of the table's entries and count 0.
StackLayer* CreateLayer(const OperationTable* table);

// Makes the cell hold `layer` (adding its reference) and drops the old one.
void AssignLayerRef(LayerCell* cell, StackLayer* layer);

// Atomic -1; at 0 the layer's next reference is dropped and the layer freed.
std::int32_t ReleaseLayer(StackLayer* layer);

// Drops the cell's layer when it holds one and empties the cell.
void ReleaseLayerRef(LayerCell* cell);

// A fresh chain made from the same source tables in the same order.
LayerCell* CopyLayerChain(const LayerCell* source, LayerCell* out);

// True when the process-wide top had that source table and was taken off.
bool RemoveTopLayer(const OperationTable* table);

// Pushes a new layer of `table` on the stack held by `cell`.
void PushLayer(LayerCell* cell, const OperationTable* table);

// PushLayer on the process-wide stack.
void PushStackLayer(const OperationTable* table);

// `out` gets the first layer from the top whose source table is `table`
// (one reference), or stays empty. The stack is not changed.
LayerCell* FindLayer(const LayerCell* cell, const OperationTable* table, LayerCell* out);

// The streaming layer's table identity, registered by streaming storage so
// that GetStackBelowStreaming can find it; null while none is registered.
void SetStreamingTable(const OperationTable* table);
const OperationTable* GetStreamingTable();

// Module shutdown: sends Shutdown down the whole stack, then releases it. A
// later file operation starts a fresh stack.
void ShutdownStack();
void DestroyStackRoot();

// Holds a stack reference for a scope.
class StackRef {
public:
    StackRef() = default;
    StackRef(const StackRef&) = delete;
    StackRef& operator=(const StackRef&) = delete;
    ~StackRef() { ReleaseLayerRef(&cell_); }
    LayerCell* cell() { return &cell_; }
    StackLayer* layer() const { return cell_.layer; }

private:
    LayerCell cell_;
};

}  // namespace Vexmoor::File
