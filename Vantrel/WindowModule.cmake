# The window: Vantrel's QML module on the VantrelApp library (the state object, the table
# model and the views), built like KestrumUI: a static library that is its own QML
# plugin, imported by whatever links it.
set_target_properties(VantrelApp PROPERTIES AUTOMOC ON)
target_compile_definitions(VantrelApp PRIVATE QT_STATICPLUGIN)
qt_add_qml_module(VantrelApp
  URI Vantrel
  VERSION 1.0
  PLUGIN_TARGET VantrelApp
  # `import KestrumUI` is resolved from the build tree while the QML is compiled.
  IMPORT_PATH ${CMAKE_BINARY_DIR}
  QML_FILES
    Main.qml
    ProcessPage.qml
    ProcessTable.qml
    TrendChart.qml
    ScopePicker.qml
    GlassButton.qml
    ConfirmationDialog.qml)
# The generated type registration includes the headers by their bare names.
target_include_directories(VantrelApp PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(VantrelApp PUBLIC KestrumUI Qt6::Gui Qt6::Qml Qt6::Quick
  Qt6::QuickControls2 Qt6::Concurrent)

add_subdirectory(tests/window)
