# Vantrel's window model with 1,500 fake processes: applying a snapshot, re-sorting,
# a keystroke in the search (model work on the GUI thread, without the repaint).
# The steady-state CPU of the real window is measured by bench/vantrel_idle_cpu.sh.
add_executable(VantrelModelBench vantrel_model.cpp)
target_link_libraries(VantrelModelBench PRIVATE VantrelApp benchmark::benchmark)
