# The readers as the engine images carry them: every failed check says its code and offset
# instead of its text (format/check_failure.h). Listed among an image's sources, these objects
# take the place of varnel_format's and of the loaders in varnel_install (the install data's and
# the uninstall program's); the test programs link those, with the texts.
get_target_property(VARNEL_FORMAT_SOURCES varnel_format SOURCES)
list(TRANSFORM VARNEL_FORMAT_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/format/)
add_library(varnel_readers_codes_only OBJECT ${VARNEL_FORMAT_SOURCES} install/install_data_loader.cpp
            install/uninstall_log_reader.cpp)
target_link_libraries(varnel_readers_codes_only PRIVATE varnel_install)
target_compile_definitions(varnel_readers_codes_only PRIVATE VARNEL_CODES_ONLY)
target_compile_options(varnel_readers_codes_only PRIVATE ${VARNEL_ENGINE_FLAGS})
