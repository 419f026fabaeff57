# The notification store: recomputing derived lists, search, a typical poll and the
# steady state, over a full archive and two 1 MB event streams.
add_executable(store_bench ${CMAKE_CURRENT_LIST_DIR}/store_bench.cpp)
target_link_libraries(store_bench PRIVATE PelmoraApp TestSupport benchmark::benchmark)
