# The simulated settings application, and the tests of the accessibility driver and the
# system notification controller that run against it (in accessibility/, out of reach of
# the folder's own *Test.cpp pattern). Included from Pelmora's tests, so paths are
# relative to this file.

add_library(PelmoraSimulatedSettings STATIC ${CMAKE_CURRENT_LIST_DIR}/SimulatedSettingsApp.cpp
                                            ${CMAKE_CURRENT_LIST_DIR}/SimulatedSettingsApp.h)
target_include_directories(PelmoraSimulatedSettings PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(PelmoraSimulatedSettings PUBLIC Platform TestSupport)

suite_add_gtest(SystemNotificationControlTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/accessibility/SettingsAccessibilityTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/accessibility/SystemNotificationControlTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/accessibility/NotificationCatalogModelTest.cpp
  LIBRARIES PelmoraApp PelmoraSimulatedSettings)
