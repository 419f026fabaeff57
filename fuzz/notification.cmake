# Notification core: the stream segment scanner, checked against a literal reading of
# its rules on every input small enough for that reading, and run through the
# normaliser of both streams. Seeds and inputs that once failed: notification_parse_segment/.
add_executable(notification_parse_segment
  ${CMAKE_CURRENT_LIST_DIR}/notification_parse_segment.cpp
  ${CMAKE_SOURCE_DIR}/notification-core/tests/ReferenceReader.cpp)
target_include_directories(notification_parse_segment PRIVATE ${CMAKE_SOURCE_DIR}/notification-core/tests)
target_link_libraries(notification_parse_segment PRIVATE PelmoraCore)
target_link_options(notification_parse_segment PRIVATE -fsanitize=fuzzer)
