# Notification core: stream scanning, a poll's core work, archive save and load.
# The literal reading of the scanning rules from the tests runs beside the product's
# scanner, so that their ratio can be read on a busy machine.
add_executable(notification_bench ${CMAKE_CURRENT_LIST_DIR}/notification_bench.cpp
               ${CMAKE_SOURCE_DIR}/notification-core/tests/ReferenceReader.cpp)
target_include_directories(notification_bench PRIVATE ${CMAKE_SOURCE_DIR}/notification-core/tests)
target_link_libraries(notification_bench PRIVATE PelmoraCore TestSupport benchmark::benchmark)
