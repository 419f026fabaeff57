# System libraries of the Linux implementations.
target_link_libraries(Platform PRIVATE xcb)
