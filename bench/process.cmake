# The process monitor's sampling cost on a table with 1,000 extra sleeping processes,
# against one run of ps over the same table.
add_executable(ProcessBench process_sample.cpp)
target_link_libraries(ProcessBench PRIVATE ProcessCore benchmark::benchmark)
