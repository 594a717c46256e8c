# The wizard: dialog runner, page setup, pages, frame and background windows, start-up.
target_sources(varnel_engine_core PRIVATE
  startup/command_line.cpp
  startup/install_data_loader.cpp
  startup/silent_install.cpp
  startup/wizard.cpp
  ui/dialog_runner.cpp
  ui/directory_page.cpp
  ui/finish_page.cpp
  ui/info_pages.cpp
  ui/page_setup.cpp
  ui/painting.cpp
  ui/progress_display.cpp
  ui/progress_page.cpp
  ui/wizard_windows.cpp)
target_link_libraries(varnel_engine_core PUBLIC ole32 gdi32 advapi32 uuid)
# Size of the stub: see startup/compact_runtime.cpp.
target_sources(varnel-engine PRIVATE startup/compact_runtime.cpp)
# Without exceptions nothing unwinds through the engine's frames: their unwind tables are dead
# weight (some 10 KiB).
target_compile_options(varnel_engine_core PRIVATE -fno-asynchronous-unwind-tables -fno-unwind-tables)
target_compile_options(varnel_format PRIVATE -fno-asynchronous-unwind-tables -fno-unwind-tables)
target_compile_options(varnel-engine PRIVATE -fno-asynchronous-unwind-tables -fno-unwind-tables)
