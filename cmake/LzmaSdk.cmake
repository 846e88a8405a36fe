# Debian's lzma-dev ships the LZMA SDK as C sources; build them once here.
set(_lzma_dir /usr/include/lzma)
if(NOT EXISTS ${_lzma_dir}/LzmaDec.c)
  message(FATAL_ERROR "LZMA SDK sources not found in ${_lzma_dir} (install lzma-dev)")
endif()
add_library(LzmaSdk STATIC ${_lzma_dir}/LzmaDec.c ${_lzma_dir}/LzmaEnc.c ${_lzma_dir}/LzFind.c)
target_compile_definitions(LzmaSdk PUBLIC _7ZIP_ST)
target_compile_options(LzmaSdk PRIVATE -w)
# Callers include <lzma/LzmaDec.h>: the folder also holds xz headers with
# common names (version.h, check.h) that must not shadow ours.
