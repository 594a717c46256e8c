# Packing and unpacking; included by format/CMakeLists.txt, so the paths are the format floor's.
# The LZMA SDK's C sources come from Debian's lzma-dev; its encoder is
# built into the writer's side (builder and test fixtures, on Linux and for mingw alike, so that
# every builder writes the same bytes), its decoder into the Decompressor. Single-threaded
# (_7ZIP_ST): lzma-dev ships no multi-threaded match finder, and one thread keeps the output
# independent of the machine.
varnel_find_host(LZMA_SDK_DIR PATH LzmaDec.c lzma-dev PATHS /usr/include/lzma)

add_library(varnel_lzma_encoder STATIC ${LZMA_SDK_DIR}/LzmaEnc.c ${LZMA_SDK_DIR}/LzFind.c)
target_compile_definitions(varnel_lzma_encoder PUBLIC _7ZIP_ST)
target_compile_options(varnel_lzma_encoder PRIVATE -w -O2)  # foreign code: its warnings are not ours
# The SDK's folder also holds xz's headers (version.h, index.h, ...): never on a public path.
target_include_directories(varnel_lzma_encoder INTERFACE $<BUILD_INTERFACE:${LZMA_SDK_DIR}>)
set_source_files_properties(lzma_packer.cpp PROPERTIES INCLUDE_DIRECTORIES ${LZMA_SDK_DIR})
target_sources(varnel_format_writer PRIVATE lzma_packer.cpp)
target_link_libraries(varnel_format_writer PRIVATE varnel_lzma_encoder)

# _LZMA_SIZE_OPT: the SDK's smaller decoder, a loop where it unrolls the six bits of a match's
# distance slot (512 bytes of the engine image; once per match, not per byte).
set_source_files_properties(${LZMA_SDK_DIR}/LzmaDec.c PROPERTIES COMPILE_OPTIONS "-w;-D_LZMA_SIZE_OPT")
set_source_files_properties(decode_lzma.cpp PROPERTIES INCLUDE_DIRECTORIES ${LZMA_SDK_DIR})

# The Decompressor with every decoder: the builder (verify, extract), the tests, and each engine
# image that links no table of its own.
add_library(varnel_unpack STATIC
  decompressor.cpp
  codecs.cpp
  decode_deflate.cpp
  decode_lzma.cpp
  ${LZMA_SDK_DIR}/LzmaDec.c)
target_compile_definitions(varnel_unpack PRIVATE VARNEL_CODEC_DEFLATE VARNEL_CODEC_LZMA)
target_link_libraries(varnel_unpack PUBLIC varnel_format ZLIB::ZLIB)

# One decoder each, for engine images that carry only their setup's method: list
# $<TARGET_OBJECTS:varnel_codecs_deflate> (or _lzma) among the image's sources. Its FindCodec
# then takes the place of varnel_unpack's, whose other decoders are not linked.
add_library(varnel_codecs_deflate OBJECT codecs.cpp decode_deflate.cpp)
target_compile_definitions(varnel_codecs_deflate PRIVATE VARNEL_CODEC_DEFLATE)
target_link_libraries(varnel_codecs_deflate PRIVATE varnel_format)
add_library(varnel_codecs_lzma OBJECT codecs.cpp decode_lzma.cpp ${LZMA_SDK_DIR}/LzmaDec.c)
target_compile_definitions(varnel_codecs_lzma PRIVATE VARNEL_CODEC_LZMA)
target_link_libraries(varnel_codecs_lzma PRIVATE varnel_format)
if(WIN32)
  target_link_libraries(varnel_codecs_deflate PRIVATE ZLIB::ZLIB)
endif()
