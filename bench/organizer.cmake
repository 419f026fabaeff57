# The organizer on a folder of 10,000 files: scan, apply and undo, each compared with
# the raw cost of the same number of statx and exclusive renames in the same run.
add_executable(OrganizerBench ${CMAKE_CURRENT_LIST_DIR}/organizer_bench.cpp)
target_link_libraries(OrganizerBench PRIVATE DesktopCore Platform TestSupport benchmark::benchmark)
