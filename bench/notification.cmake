# Notification core: stream scanning, a poll's core work, archive save and load.
add_executable(notification_bench ${CMAKE_CURRENT_LIST_DIR}/notification_bench.cpp)
target_link_libraries(notification_bench PRIVATE PelmoraCore TestSupport benchmark::benchmark)
