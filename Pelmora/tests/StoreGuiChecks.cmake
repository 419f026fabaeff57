# The store's checks that need a QGuiApplication (the clipboard, icons): a Qt Test
# program of their own, since the GoogleTest programs run on a QCoreApplication.
suite_add_qtest(PelmoraStoreGuiChecks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StoreGuiChecks.cpp
  LIBRARIES PelmoraApp Qt6::Gui)
