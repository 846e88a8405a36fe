// Product records come from agent.db, from the ".agent.db" marker of a folder that anyone may have
// written, and from clients: the record's reader must take any text, and the writers must then
// produce JSON that reads back. The first byte picks the reader: the record itself, the marker
// file, or game data.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "Agent/Products/Product.h"
#include "FuzzScratch.h"
#include "Shared/Json/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    Vexmoor::Jobs::RefPtr<Agent::Product> product(new Agent::Product("g1"));
    switch (data[0] % 3) {
        case 0: {
            ::Json::Element element;
            if (::Json::Parse(text, element)) product->Load(element);
            break;
        }
        case 1: {
            const std::string& folder = Fuzz::Scratch("product_record_fuzz");
            if (folder.empty() || !product->SetInstallDir(folder)) return 0;
            std::ofstream(folder + "/.agent.db", std::ios::binary | std::ios::trunc) << text;
            product->ReadMarkerFile("g1");
            break;
        }
        default:
            product->ApplyGameData(text);
            break;
    }
    ::Json::Object record;
    product->WriteRecord(record);
    ::Json::Object status;
    product->WriteStatus(status);
    ::Json::Element again;
    if (!::Json::Parse(::Json::Write(::Json::Element(record)), again) || !again.IsObject()) __builtin_trap();
    for (const char* hash : {"mfil_hash", "torrent_hash", "game_data_hash"})
        if (record[hash].AsString().size() != 32) __builtin_trap();
    return 0;
}
