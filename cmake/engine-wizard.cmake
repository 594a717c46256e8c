# The wizard: dialog runner, page setup, pages, frame and background windows, start-up.
target_sources(varnel_engine_core PRIVATE
  ui/dialog_runner.cpp
  ui/progress_display.cpp)
