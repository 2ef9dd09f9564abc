// The OpenGL ES 3.0 entry points the renderer uses, loaded at run time from the context's
// provider (SDL_GL_GetProcAddress on desktop, eglGetProcAddress on a phone). Loading them
// ourselves keeps the engine from linking a GL library, so headless builds and machines without
// GL still link and run.
// Depends on: GLES3/gl3.h (types and constants only). Only the GL renderer includes this file;
// nothing else in the engine may touch GL.
#pragma once

#ifndef GL_GLES_PROTOTYPES
// Must be set before gl3.h is included: with 0 the header declares the constants and the
// PFN...PROC pointer types but no function prototypes. A call written without the table, such as a
// bare `glClear(...)`, then fails to compile instead of compiling and asking the linker for a GL
// library. The guard keeps a value the build has already set, so a build that defines it as 1 gets
// the prototypes back.
#define GL_GLES_PROTOTYPES 0
#endif
#include <GLES3/gl3.h>

namespace ar::gl {

// X-macro list: name, pointer type.
#define AR_GL_FUNCTIONS(X)                                           \
  X(glActiveTexture, PFNGLACTIVETEXTUREPROC)                         \
  X(glAttachShader, PFNGLATTACHSHADERPROC)                           \
  X(glBindAttribLocation, PFNGLBINDATTRIBLOCATIONPROC)               \
  X(glBindBuffer, PFNGLBINDBUFFERPROC)                               \
  X(glBindFramebuffer, PFNGLBINDFRAMEBUFFERPROC)                     \
  X(glBindRenderbuffer, PFNGLBINDRENDERBUFFERPROC)                   \
  X(glBindTexture, PFNGLBINDTEXTUREPROC)                             \
  X(glBindVertexArray, PFNGLBINDVERTEXARRAYPROC)                     \
  X(glBlitFramebuffer, PFNGLBLITFRAMEBUFFERPROC)                     \
  X(glBlendFuncSeparate, PFNGLBLENDFUNCSEPARATEPROC)                 \
  X(glBufferData, PFNGLBUFFERDATAPROC)                               \
  X(glBufferSubData, PFNGLBUFFERSUBDATAPROC)                         \
  X(glCheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC)       \
  X(glClear, PFNGLCLEARPROC)                                         \
  X(glClearColor, PFNGLCLEARCOLORPROC)                               \
  X(glClearDepthf, PFNGLCLEARDEPTHFPROC)                             \
  X(glColorMask, PFNGLCOLORMASKPROC)                                 \
  X(glCompileShader, PFNGLCOMPILESHADERPROC)                         \
  X(glCreateProgram, PFNGLCREATEPROGRAMPROC)                         \
  X(glCreateShader, PFNGLCREATESHADERPROC)                           \
  X(glCullFace, PFNGLCULLFACEPROC)                                   \
  X(glDeleteBuffers, PFNGLDELETEBUFFERSPROC)                         \
  X(glDeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC)               \
  X(glDeleteProgram, PFNGLDELETEPROGRAMPROC)                         \
  X(glDeleteRenderbuffers, PFNGLDELETERENDERBUFFERSPROC)             \
  X(glDeleteShader, PFNGLDELETESHADERPROC)                           \
  X(glDeleteTextures, PFNGLDELETETEXTURESPROC)                       \
  X(glDeleteVertexArrays, PFNGLDELETEVERTEXARRAYSPROC)               \
  X(glDepthFunc, PFNGLDEPTHFUNCPROC)                                 \
  X(glDepthMask, PFNGLDEPTHMASKPROC)                                 \
  X(glDisable, PFNGLDISABLEPROC)                                     \
  X(glDrawElements, PFNGLDRAWELEMENTSPROC)                           \
  X(glDrawBuffers, PFNGLDRAWBUFFERSPROC)                             \
  X(glDrawElementsInstanced, PFNGLDRAWELEMENTSINSTANCEDPROC)         \
  X(glEnable, PFNGLENABLEPROC)                                       \
  X(glEnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC)     \
  X(glFinish, PFNGLFINISHPROC)                                       \
  X(glFramebufferRenderbuffer, PFNGLFRAMEBUFFERRENDERBUFFERPROC)     \
  X(glFramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DPROC)           \
  X(glFrontFace, PFNGLFRONTFACEPROC)                                 \
  X(glGenBuffers, PFNGLGENBUFFERSPROC)                               \
  X(glGenFramebuffers, PFNGLGENFRAMEBUFFERSPROC)                     \
  X(glGenTextures, PFNGLGENTEXTURESPROC)                             \
  X(glGenRenderbuffers, PFNGLGENRENDERBUFFERSPROC)                   \
  X(glGenVertexArrays, PFNGLGENVERTEXARRAYSPROC)                     \
  X(glGenerateMipmap, PFNGLGENERATEMIPMAPPROC)                       \
  X(glGetError, PFNGLGETERRORPROC)                                   \
  X(glGetFramebufferAttachmentParameteriv, PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC) \
  X(glGetIntegerv, PFNGLGETINTEGERVPROC)                             \
  X(glGetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC)                 \
  X(glGetProgramiv, PFNGLGETPROGRAMIVPROC)                           \
  X(glGetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC)                   \
  X(glGetShaderiv, PFNGLGETSHADERIVPROC)                             \
  X(glGetString, PFNGLGETSTRINGPROC)                                 \
  X(glGetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC)               \
  X(glLinkProgram, PFNGLLINKPROGRAMPROC)                             \
  X(glPixelStorei, PFNGLPIXELSTOREIPROC)                             \
  X(glPolygonOffset, PFNGLPOLYGONOFFSETPROC)                         \
  X(glReadBuffer, PFNGLREADBUFFERPROC)                               \
  X(glReadPixels, PFNGLREADPIXELSPROC)                               \
  X(glRenderbufferStorageMultisample, PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC) \
  X(glScissor, PFNGLSCISSORPROC)                                     \
  X(glShaderSource, PFNGLSHADERSOURCEPROC)                           \
  X(glTexImage2D, PFNGLTEXIMAGE2DPROC)                               \
  X(glTexParameteri, PFNGLTEXPARAMETERIPROC)                         \
  X(glUniform1f, PFNGLUNIFORM1FPROC)                                 \
  X(glUniform1i, PFNGLUNIFORM1IPROC)                                 \
  X(glUniform2f, PFNGLUNIFORM2FPROC)                                 \
  X(glUniform3fv, PFNGLUNIFORM3FVPROC)                               \
  X(glUniform4fv, PFNGLUNIFORM4FVPROC)                               \
  X(glUniformMatrix4fv, PFNGLUNIFORMMATRIX4FVPROC)                   \
  X(glUseProgram, PFNGLUSEPROGRAMPROC)                               \
  X(glVertexAttrib4f, PFNGLVERTEXATTRIB4FPROC)                       \
  X(glVertexAttribDivisor, PFNGLVERTEXATTRIBDIVISORPROC)             \
  X(glVertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC)             \
  X(glViewport, PFNGLVIEWPORTPROC)

// Table of GL function pointers, called as `gl.glClear(...)`. The pointers start null and are
// filled by Load in list order; a failed Load stops part way, so the entries after the missing one
// are still null and calling one would crash. Use a table after Load has returned true. Assigning
// `{}` puts it back to the empty state, which GlRenderer::Init does after a failed load so that
// its destructor can tell there is nothing to delete.
struct Api {
// Turns one list entry into one null-initialised member: X(glClear, PFNGLCLEARPROC) becomes
// `PFNGLCLEARPROC glClear = nullptr;`. The semicolon is part of the macro because the list puts no
// separator between its entries. To use another GL function, add one X line to the list; the
// member here and the lookup in Load both follow from it.
#define AR_GL_MEMBER(name, type) type name = nullptr;
  // The member name and the string given to the loader come from the same token, so they cannot
  // drift apart. The pointer type has no such check: Load casts whatever address it gets with
  // reinterpret_cast, so an entry with the wrong PFN type would still compile and then call the
  // function with the wrong signature. Copy the type from gl3.h when adding one.
  AR_GL_FUNCTIONS(AR_GL_MEMBER)
#undef AR_GL_MEMBER
};

using ProcLoader = void* (*)(const char* name);

// Fills `api` from `loader`; false with the first missing name in `missing`.
bool Load(Api& api, ProcLoader loader, const char** missing);

}  // namespace ar::gl
