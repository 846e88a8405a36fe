// Reading a 10 MB install script of 50,000 "repack" elements into its
// operation list, against expat with empty handlers on the same bytes.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <string>

#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Operations/FileListParser.h"
#include "Agent/AgentInstaller/Source/Script/InstallScript.h"
#include "SideBySide.h"

namespace {

// Until the repack class is built, a stand-in that keeps its expanded attributes as a real one does.
class RepackStandIn : public FileOperation {
public:
    // Attributes come as expat passes them: name, value, name, value, then a null. The loop steps
    // by two and keeps only the expanded values, so {"size", "1000", null} stores one string; a
    // null array stores none.
    static InstallerStatus Create(FileOperation** out, const char** attributes) {
        auto* op = new RepackStandIn();
        for (const char** a = attributes; a && a[0]; a += 2) op->values_.push_back(GetSymbols().Expand(a[1]));
        *out = op;
        return {};
    }
    InstallerStatus Validate() override { return {}; }
    InstallerStatus Execute() override { return {}; }

private:
    std::vector<std::string> values_;
};

// Built once, on the first call. A line takes at most 216 characters, so it fits the 512-byte
// buffer, and 50,000 of them come to about 10.8 million bytes. For i = 100 the path has Region003
// and tile00100, and the size is 1100.
const std::string& Script() {
    static const std::string script = [] {
        std::string xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<install>\n<repack_into type=\"folder\">\n";
        char line[512];
        for (int i = 0; i < 50000; ++i) {
            std::snprintf(line, sizeof line,
                          "  <repack input0=\"Data\\Textures\\Terrain\\Region%03d\\tile%05d.blp\" "
                          "to=\"{InstallPath}Data\\Textures\\Terrain\\Region%03d\\tile%05d.blp\" size=\"%d\" "
                          "conflict=\"replace\" uninstall=\"normal\" options=\"keep_existing_file_time\"/>\n",
                          i % 97, i, i % 97, i, 1000 + i);
            xml += line;
        }
        return xml + "</repack_into>\n</install>\n";
    }();
    return script;
}

// A copy of the installer's own element table with the two repack elements added, made on the
// first call and shared by later ones.
const ElementTable& Table() {
    static const ElementTable table = [] {
        ElementTable t = GetInstallElementTable();
        t.AddOperation("repack_into", &RepackStandIn::Create, &RepackStandIn::Create);
        t.AddOperation("repack", &RepackStandIn::Create);
        return t;
    }();
    return table;
}

// The handlers do nothing but are still registered, so expat has to prepare names, attributes and
// text for every callback.
void Empty(void*, const char*, const char**) {}
void EmptyEnd(void*, const char*) {}
void EmptyText(void*, const char*, int) {}

void BM_ReadInstallScript(benchmark::State& state) {
    // Must be set before the script is loaded, since Create expands {InstallPath} while the
    // elements are being read.
    GetSymbols().Set("InstallPath", "/Applications/Product/");
    const std::string& xml = Script();
    size_t operations = 0;
    const BenchSupport::Seconds seconds = BenchSupport::RunSideBySide(
        state, 1,
        [&] {
            // A new script each run; its destruction falls inside the timed lambda, as
            // XML_ParserFree does in the baseline. The size is copied out before it goes.
            InstallScript script;
            LoadInstallScriptFromMemory(xml.data(), xml.size(), script, Table());
            operations = script.Size();
        },
        [&] {
            XML_Parser parser = XML_ParserCreate(nullptr);
            XML_SetElementHandler(parser, &Empty, &EmptyEnd);
            XML_SetCharacterDataHandler(parser, &EmptyText);
            // The final 1 marks this as the last piece, so the whole document is parsed in one
            // call.
            XML_Parse(parser, xml.data(), int(xml.size()), 1);
            XML_ParserFree(parser);
        });
    state.counters["bytes"] = double(xml.size());
    state.counters["operations"] = double(operations);
    state.counters["time_vs_expat"] = seconds.Time();
}
BENCHMARK(BM_ReadInstallScript)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
