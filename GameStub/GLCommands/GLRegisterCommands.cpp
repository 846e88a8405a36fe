/*
 * Builds a registry of GL commands from a fixed table, then patches the ones the layer implements
 * itself. RegisterCommands walks kRows in order, looks up a maker for the row's name among the
 * domains, and constructs either the real command or a placeholder that ends the program when
 * executed. BindOwnCommands has to come after that, since it finds commands by index. It points
 * the own commands at cells of gOwnTable, which every registry shares, and applies the name lists
 * that set flags or hide commands from lookup by name.
 */
#include "GameStub/GLCommands/GLRegisterCommands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Every command in registration order: the position is the index records carry.
struct Row {
    // Matched with strcmp against the makers' names, so case and a trailing underscore count:
    // glBindBuffer and glBindBuffer_ are two different rows.
    char const* name;
    // A placeholder takes its mode from here; a command built by a maker is checked against it.
    bool synchronous;
};

// A new row shifts the index of every row below it. One placed just above glBindBuffer_ would move
// that from 44 to 45, while kOwnIndices would still say 44 and bind the newcomer instead. The
// numbers in the tests depend on this order too.
Row const kRows[] = {
    {"GLContextAlloc", true},
    {"GLContextRelease", false},
    {"GLPixelFormatAlloc", true},
    {"GLPixelFormatRelease", false},
    {"glClientStorageBufferDeleteMemory", false},
    {"glClientStorageBufferAllocMemory", false},
    {"GLNSViewAdd", true},
    {"GLNSViewRemove", false},
    {"GLNSViewUpdate", false},
    {"GLContextUpdate", false},
    {"GLContextSetView", false},
    {"GLContextView", true},
    {"GLContextClearCurrentContext", false},
    {"GLContextClearDrawable", false},
    {"GLContextSetParameter", false},
    {"GLContextCurrentContext", true},
    {"GLContextSwap", false},
    {"GLContextMakeCurrent", false},
    {"NVContextAlloc", true},
    {"NVContextRelease", false},
    {"NVContextMakeCurrent", false},
    {"glTestFence", false},
    {"glSetFence", false},
    {"glBeginQuery", false},
    {"glEndQuery", false},
    {"glGetQueryResultAvailable", false},
    {"glUpdateShaderConstants", false},
    {"glSetObjectName", false},
    {"glSetObjectTarget", false},
    {"glSetObjectSize", false},
    {"glSetObjectClientStorage", false},
    {"glSetObjectFormat", false},
    {"glDeleteObjectName", false},
    {"glBeginRecording", false},
    {"glEndRecording", false},
    {"glFrameTimestamp", false},
    {"glComment", false},
    {"glStackCrawl", false},
    {"glActiveTexture", false},
    {"glAlphaFunc", false},
    {"glAttachObjectARB", false},
    {"glBeginQueryARB", false},
    {"glBindAttribLocationARB", false},
    {"glBindBuffer", false},
    {"glBindBuffer_", false},
    {"glBindFramebufferEXT", false},
    {"glBindProgramARB", false},
    {"glBindRenderbufferEXT", false},
    {"glBindTexture", false},
    {"glBindVertexArrayAPPLE", false},
    {"glBindBufferRangeNV", false},
    {"glBlendColor", false},
    {"glBlendEquation", false},
    {"glBlendFunc", false},
    {"glBlitFramebufferEXT", false},
    {"glBufferData", false},
    {"glBufferParameteriAPPLE", false},
    {"glCheckFramebufferStatusEXT", true},
    {"glClampColorARB", false},
    {"glClear", false},
    {"glClearColor", false},
    {"glClearDepth", false},
    {"glClearStencil", false},
    {"glClientActiveTextureARB", false},
    {"glClipPlane", false},
    {"glColorMask", false},
    {"glColorMaskIndexedEXT", false},
    {"glColorMaterial", false},
    {"glColorPointer", false},
    {"glCompileShaderARB", false},
    {"glCompressedTexImage2D", false},
    {"glCompressedTexSubImage2D", false},
    {"glCopyTexImage2D", false},
    {"glCopyTexSubImage2D", false},
    {"glCullFace", false},
    {"glCreateProgramObjectARB", true},
    {"glCreateShaderObjectARB", true},
    {"glDeleteBuffers", false},
    {"glDeleteFencesAPPLE", false},
    {"glDeleteFramebuffersEXT", false},
    {"glDeleteObjectARB", false},
    {"glDeleteProgramsARB", false},
    {"glDeleteQueriesARB", false},
    {"glDeleteRenderbuffersEXT", false},
    {"glDeleteTextures", false},
    {"glDeleteVertexArraysAPPLE", false},
    {"glDepthFunc", false},
    {"glDepthMask", false},
    {"glDepthRange", false},
    {"glDisable", false},
    {"glDisableClientState", false},
    {"glDisableVertexAttribArrayARB", false},
    {"glDrawArrays", false},
    {"glDrawArraysInstancedARB", false},
    {"glDrawBuffers", false},
    {"glDrawElementsInstancedARB", false},
    {"glDrawRangeElements", false},
    {"glEnable", false},
    {"glEnableClientState", false},
    {"glEnableVertexAttribArrayARB", false},
    {"glEndQueryARB", false},
    {"glFinishFenceAPPLE", false},
    {"glFinish", true},
    {"glFlush", true},
    {"glFlushMappedBufferRangeAPPLE", false},
    {"glFlushRenderAPPLE", false},
    {"glFogf", false},
    {"glFogfv", false},
    {"glFogi", false},
    {"glFramebufferRenderbufferEXT", false},
    {"glFramebufferTexture2DEXT", false},
    {"glFramebufferTexture3DEXT", false},
    {"glFrontFace", false},
    {"glGenerateMipmapEXT", false},
    {"glGenFencesAPPLE", true},
    {"glGenQueriesARB", true},
    {"glGetActiveUniformARB", true},
    {"glGetBooleanIndexedvEXT", true},
    {"glGetBooleanv", true},
    {"glGetClipPlane", true},
    {"glGetCompressedTexImage", true},
    {"glGetDoublev", true},
    {"glGetError", true},
    {"glGetFloatv", true},
    {"glGetFramebufferAttachmentParameterivEXT", true},
    {"glGetHandleARB", true},
    {"glGetInfoLogARB", true},
    {"glGetIntegerv", true},
    {"glGetLightfv", true},
    {"glGetMaterialfv", true},
    {"glGetObjectParameterivARB", true},
    {"glGetProgramEnvParameterfvARB", true},
    {"glGetProgramiv", true},
    {"glGetProgramivARB", true},
    {"glGetQueryivARB", true},
    {"glGetQueryObjectuivARB", true},
    {"glGetString", true},
    {"glGetTexEnvfv", true},
    {"glGetTexEnviv", true},
    {"glGetTexGeniv", true},
    {"glGetTexLevelParameteriv", true},
    {"glGetTexImage", true},
    {"glGetTexParameterfv", true},
    {"glGetTexParameteriv", true},
    {"glGetUniformLocationARB", true},
    {"glGetVertexAttribiv", true},
    {"glGetVertexAttribPointerv", true},
    {"glIsEnabled", true},
    {"glLightModelfv", false},
    {"glLightModeli", false},
    {"glLightf", false},
    {"glLightfv", false},
    {"glLinkProgramARB", false},
    {"glLoadIdentity", false},
    {"glLoadMatrixf", false},
    {"glMapBuffer", true},
    {"glMaterialf", false},
    {"glMaterialfv", false},
    {"glMatrixMode", false},
    {"glNormalPointer", false},
    {"glPixelStorei", false},
    {"glPointParameterf", false},
    {"glPointParameterfv", false},
    {"glPointSize", false},
    {"glPolygonMode", false},
    {"glPolygonOffset", false},
    {"glProgramEnvParameter4fvARB", false},
    {"glProgramEnvParameters4fvEXT", false},
    {"glProgramBufferParametersfvNV", false},
    {"glProgramStringARB", false},
    {"glReadBuffer", false},
    {"glReadPixels", true},
    {"glReadPixelsPBO", false},
    {"glRenderbufferStorageEXT", false},
    {"glRenderbufferStorageMultisampleEXT", false},
    {"glGetRenderbufferParameterivEXT", true},
    {"glScissor", false},
    {"glSecondaryColorPointer", false},
    {"glSetFenceAPPLE", false},
    {"glShaderSourceARB", false},
    {"glStencilFuncSeparateATI", false},
    {"glStencilMask", false},
    {"glStencilOpSeparateATI", false},
    {"glTestFenceAPPLE", true},
    {"glTestObjectAPPLE", true},
    {"glTexCoordPointer", false},
    {"glTexEnvf", false},
    {"glTexEnvfv", false},
    {"glTexEnvi", false},
    {"glTexGenfv", false},
    {"glTexGeni", false},
    {"glTexImage2D", false},
    {"glTexImage3D", false},
    {"glTexParameterf", false},
    {"glTexParameterfv", false},
    {"glTexParameteri", false},
    {"glTexParameteriv", false},
    {"glTexSubImage2D", false},
    {"glTexSubImage3D", false},
    {"glUniformBufferEXT", false},
    {"glUniform1i", false},
    {"glUniform1fv", false},
    {"glUniform2fv", false},
    {"glUniform3fv", false},
    {"glUniform4fv", false},
    {"glUniform1iv", false},
    {"glUniform2iv", false},
    {"glUniform3iv", false},
    {"glUniform4iv", false},
    {"glUnmapBuffer", true},
    {"glUpdateBufferInternal", false},
    {"glUpdateBuffer", false},
    {"glUseProgram", false},
    {"glValidateProgramARB", false},
    {"glVertexAttribDivisorARB", false},
    {"glVertexAttribPointerARB", false},
    {"glVertexPointer", false},
    {"glViewport", false},
};

// Hidden from lookup by name but still in the command list, so ByIndex reaches them. These ten
// leave 208 of the 218 commands listed.
char const* const kUnlisted[] = {
    "glBindBuffer_", "glUpdateBuffer", "glUpdateShaderConstants",   "glSetFence",       "glTestFence",
    "glBeginQuery",  "glEndQuery",     "glGetQueryResultAvailable", "glBeginRecording", "glEndRecording",
};

// Looked up by name after the unlisting, so a name that also stood in kUnlisted would not be found
// and its flag would silently stay as it was.
char const* const kEndsGroup[] = {
    "GLContextSwap",
    "glBlitFramebufferEXT",
    "glClear",
    "glCopyTexImage2D",
    "glCopyTexSubImage2D",
    "glDrawArrays",
    "glDrawArraysInstancedARB",
    "glDrawElementsInstancedARB",
    "glDrawRangeElements",
};

// Compared exactly, unlike names given to ByName, which ignores case. An entry that matches no
// command has no effect.
char const* const kNotReplayable[] = {
    "glBeginRecording",
    "glEndRecording",
    "glStackCrawl",
    "glVertexAttribPointerARB",
    "glEnableVertexAttribArrayARB",
    "glDisableVertexAttribArrayARB",
};

// The position in this list, not the index itself, picks the cell in gOwnTable: 0 to 37 map to
// themselves, then 44 takes cell 38, 179 cell 39, 210 cell 40 and 211 cell 41. The number of
// entries must agree with kGLOwnCommandCount, since BindOwnCommands uses up one cell for each.
int const kOwnIndices[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,  12,  13,
                           14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,  26,  27,
                           28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 44, 179, 210, 211};
// Commands store the address of a cell, not the function, so a cell can be filled after a command
// has been pointed at it. A cell stays null while no maker supplies a function for it.
void* gOwnTable[kGLOwnCommandCount] = {};

}  // namespace

void GLRegisterGlobalCommands() {
    static std::once_flag once;
    // Callers that arrive during the first run wait until it has finished. The flag covers the
    // global registry only; RegisterCommands itself would construct all rows again if repeated on
    // the same registry.
    std::call_once(once, [] { RegisterCommands(GLCommandRegistry::Global()); });
}

// The implementation pointer starts out null and is set later through ImplementationCell, as for a
// built command.
GLPlaceholderCommand::GLPlaceholderCommand(GLCommandRegistry& registry, char const* name, bool synchronous)
    : GLBaseCommand(registry, name, synchronous, false) {}

// It never returns, which is why the overrides that owe a size or a bool can consist of this call
// alone. The message goes out before the abort, and the death test matches its text.
void GLPlaceholderCommand::Missing() const {
    std::fprintf(stderr, "GL command %s is not built yet\n", name);
    std::abort();
}

// The array has static storage, so pointers into it stay valid for the whole run, whichever
// registry's commands hold them.
void** GLOwnFunctionTable() {
    return gOwnTable;
}

// Compares names rather than objects or indices, so it works for a command from any registry,
// including an unlisted one.
bool GLIsOwnCommand(GLBaseCommand const& command) {
    for (int own : kOwnIndices)
        if (std::strcmp(kRows[own].name, command.name) == 0) return true;
    return false;
}

GLBaseCommand* GLKeepCommand(GLBaseCommand* command) {
    // The vector is allocated with new and never deleted, so no destructor at exit takes the list
    // away while commands may still be in use.
    static auto* const kept = new std::vector<GLBaseCommand*>;
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    kept->push_back(command);
    return command;
}

namespace {
GLCommandMakers (*const kDomains[])() = {
    GLBufferCommandMakers,  GLShaderCommandMakers,  GLFramebufferCommandMakers, GLStateCommandMakers,
    GLTextureCommandMakers, GLVertexCommandMakers,  GLUniformCommandMakers,     GLQueryCommandMakers,
    GLObjectCommandMakers,  GLContextCommandMakers,
};

// Searches the domains in the order of kDomains and returns the first match, so a name offered by
// two domains gets the earlier one. Null means that no domain builds the command yet.
GLCommandMaker const* MakerOf(char const* name) {
    for (auto domain : kDomains) {
        // Only the pointer and the count are copied here. The returned maker lies in the domain's
        // own array, which therefore has to outlive this call.
        GLCommandMakers const set = domain();
        for (size_t i = 0; i < set.count; ++i)
            if (std::strcmp(set.makers[i].name, name) == 0) return &set.makers[i];
    }
    return nullptr;
}
}  // namespace

// The registry must be empty at the start: commands get their index from the order of
// construction, and BindOwnCommands relies on index and row number being equal.
void RegisterCommands(GLCommandRegistry& registry) {
    // Command objects are never destroyed: the worker may still run records at exit, after the
    // static objects of this file are gone.
    for (Row const& row : kRows) {
        if (GLCommandMaker const* maker = MakerOf(row.name)) {
            // Nothing here adds the command to the registry explicitly; constructing it with the
            // registry does that.
            GLBaseCommand* command = maker->make(registry, row.name);
            // The mode is stated twice, in the row and by the command's type. A mismatch stops the
            // program during registration instead of surfacing when the command is first used.
            if (command->synchronous != row.synchronous) {
                std::fprintf(stderr, "GL command %s is registered with the wrong mode\n", row.name);
                std::abort();
            }
        } else {
            GLKeepCommand(new GLPlaceholderCommand(registry, row.name, row.synchronous));
        }
    }
    BindOwnCommands(registry);
}

void BindOwnCommands(GLCommandRegistry& registry) {
    size_t cell = 0;
    for (int index : kOwnIndices) {
        GLBaseCommand* command = registry.ByIndex(static_cast<uint32_t>(index));
        // ImplementationCell gives the address of the command's cell pointer, so this assignment
        // redirects the command itself. A command that returns null here is passed over.
        if (void* const** slot = command->ImplementationCell()) *slot = &gOwnTable[cell];
        // The maker is looked up by the row's name, since the command object does not carry the
        // own function. Without one the cell keeps its present value.
        if (GLCommandMaker const* maker = MakerOf(kRows[index].name))
            if (maker->own) gOwnTable[cell] = maker->own;
        // Advances even when nothing was bound, so that later commands keep their cells:
        // glShaderSourceARB gets 39 whatever happened to the 39 entries before it.
        ++cell;
    }
    // Once unlisted, a name is no longer found, so the null check also lets this loop run again on
    // the same registry without effect.
    for (char const* name : kUnlisted)
        if (GLBaseCommand* command = registry.ByName(name)) registry.Unlist(*command);
    for (char const* name : kEndsGroup)
        if (GLBaseCommand* command = registry.ByName(name)) command->blankLineAfter = true;
    for (char const* name : kNotReplayable) {
        // Two of them are unlisted by now; find them by their place.
        for (GLBaseCommand* command : registry.commands)
            if (std::strcmp(command->name, name) == 0) command->replayable = false;
    }
}
